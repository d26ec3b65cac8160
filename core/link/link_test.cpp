// Tests of schema link parsing, URL checks, anchoring and the link error messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/link/link_error.h"
#include "core/link/remote_url.h"
#include "core/link/schema_link.h"
#include "core/schema/schema_id.h"

namespace qm::link {
namespace {

std::string parse_error(std::string_view text) {
  auto link = SchemaLink::parse(text);
  if (link) return "(parsed)";
  EXPECT_TRUE(link.error().is<Malformed>());
  return link.error().message();
}

TEST(SchemaLinkParse, AcceptedLinks) {
  struct Case {
    std::string text;
    LinkLocation::Kind kind;
    std::string location;
    std::optional<std::string> pin;
  };
  using K = LinkLocation::Kind;
  const Case cases[] = {
      {"bundles/b.json@2.1", K::Path, "bundles/b.json", "2.1"},
      {"bundles@2/b.json", K::Path, "bundles@2/b.json", std::nullopt},  // "@" before the last separator
      {"dir\\b@2\\c.json", K::Path, "dir\\b@2\\c.json", std::nullopt},   // a backslash separates too
      {"b.json@latest", K::Path, "b.json@latest", std::nullopt},
      {"a@b@3", K::Path, "a@b", "3"},
      {"@", K::Path, "@", std::nullopt},
      {"/srv/b.json", K::Path, "/srv/b.json", std::nullopt},
      {"file:relative.json", K::Path, "file:relative.json", std::nullopt},
      {"file:///srv/b.json@1.0.2", K::Path, "/srv/b.json", "1.0.2"},
      {"file://localhost/srv/b.json", K::Path, "/srv/b.json", std::nullopt},
      {"FILE:///srv/a%20b.json", K::Path, "/srv/a%20b.json", std::nullopt},
      {"https://example.com/b.json", K::Url, "https://example.com/b.json", std::nullopt},
      {"HTTPS://Example.COM/B.json@8", K::Url, "HTTPS://Example.COM/B.json", "8"},
      {"https://example.com", K::Url, "https://example.com", std::nullopt},
      {"https://example.com:+443/b.json", K::Url, "https://example.com:+443/b.json", std::nullopt},
      {"https://example.com:0/b.json?x=1#top", K::Url, "https://example.com:0/b.json?x=1#top", std::nullopt},
      {"https://user:pa:ss@example.com/b.json", K::Url, "https://user:pa:ss@example.com/b.json", std::nullopt},
      {"http://localhost:8080/b.json", K::Url, "http://localhost:8080/b.json", std::nullopt},
      {"http://LOCALHOST/b.json", K::Url, "http://LOCALHOST/b.json", std::nullopt},
      {"http://127.0.0.1/b.json@2", K::Url, "http://127.0.0.1/b.json", "2"},
      {"http://[::1]:9000/b.json", K::Url, "http://[::1]:9000/b.json", std::nullopt},
      {"https://[2001:db8::1]/b.json", K::Url, "https://[2001:db8::1]/b.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto link = SchemaLink::parse(c.text);
    ASSERT_TRUE(link) << c.text << ": " << link.error().message();
    EXPECT_EQ(link->text(), c.text);
    EXPECT_EQ(link->location().kind, c.kind) << c.text;
    EXPECT_EQ(c.kind == K::Url ? link->location().url : link->location().path.string(), c.location) << c.text;
    ASSERT_EQ(link->pin().has_value(), c.pin.has_value()) << c.text;
    if (c.pin) {
      EXPECT_EQ(link->pin()->text(), *c.pin) << c.text;
    }
  }
}

TEST(SchemaLinkParse, RefusedLinks) {
  const std::string wellformed = "it is not a well-formed URL: a scheme, an authority and a path";
  const std::string port = "it is not a well-formed URL: its port is not a number from 0 to 65535";
  const std::string loopback =
      "http:// is taken only for a loopback host (localhost, 127.0.0.1 or [::1]); use https://";
  const std::string scheme =
      "its scheme is not one a link takes: https://, http:// on a loopback host, file://, or a bare path";
  const std::string file = "a file:// URL names an absolute path, e.g. file:///srv/frames.json";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", R"("" is not a schema link: it is empty)"},
      {"  \t", R"("  \t" is not a schema link: it is empty)"},
      {" b.json", R"(" b.json" is not a schema link: it has leading or trailing whitespace)"},
      {"b.json\n", R"("b.json\n" is not a schema link: it has leading or trailing whitespace)"},
      {"b.json\xe3\x80\x80", R"("b.json\u{3000}" is not a schema link: it has leading or trailing whitespace)"},
      {"@2", R"("@2" is not a schema link: it names a pin and no location)"},
      {"ftp://example.com/b.json", R"("ftp://example.com/b.json" is not a schema link: )" + scheme},
      {"s3://bucket/b.json", R"("s3://bucket/b.json" is not a schema link: )" + scheme},
      {"file://relative/b.json", R"("file://relative/b.json" is not a schema link: )" + file},
      {"file:///C:/bundles/b.json", R"("file:///C:/bundles/b.json" is not a schema link: )" + file},
      {"http://example.com/b.json", R"("http://example.com/b.json" is not a schema link: )" + loopback},
      {"http://127.0.0.2/b.json", R"("http://127.0.0.2/b.json" is not a schema link: )" + loopback},
      {"https://example.com:65536/b.json", R"("https://example.com:65536/b.json" is not a schema link: )" + port},
      {"https://example.com:/b.json", R"("https://example.com:/b.json" is not a schema link: )" + port},
      {"https://example.com:+/b.json", R"("https://example.com:+/b.json" is not a schema link: )" + port},
      {"https://example.com:-1/b.json", R"("https://example.com:-1/b.json" is not a schema link: )" + port},
      {"https:///b.json", R"("https:///b.json" is not a schema link: its URL names no host)"},
      {"https://exa mple.com/b.json", R"("https://exa mple.com/b.json" is not a schema link: )" + wellformed},
      {"https://example.com/a b.json", R"("https://example.com/a b.json" is not a schema link: )" + wellformed},
      {"https://[::1/b.json", R"("https://[::1/b.json" is not a schema link: )" + wellformed},
      // User information is never shown: a token in a link stays out of messages.
      {"http://user:token@example.com/b.json",
       R"("http://[redacted]@example.com/b.json" is not a schema link: )" + loopback},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(CheckRemoteUrl, ReturnsTheTextAsWritten) {
  EXPECT_EQ(check_remote_url("HTTP://LocalHost:80/X.json").value(), "HTTP://LocalHost:80/X.json");
  EXPECT_EQ(check_remote_url("ftp://example.com/x").error(), "it is not an https:// or http:// URL");
  EXPECT_EQ(check_remote_url("/srv/x").error(), "it is not a well-formed URL: a scheme, an authority and a path");
}

TEST(RedactUserInfo, Table) {
  EXPECT_EQ(redact_user_info("https://user:token@host/b.json"), "https://[redacted]@host/b.json");
  EXPECT_EQ(redact_user_info("https://a@b@host:1/x@2"), "https://[redacted]@host:1/x@2");
  EXPECT_EQ(redact_user_info("https://host/path@2"), "https://host/path@2");
  EXPECT_EQ(redact_user_info("dir/b@1.json"), "dir/b@1.json");
}

TEST(SchemaLinkRelativeTo, AnchorsOnlyRelativeBarePaths) {
  struct Case {
    std::string text;
    std::string anchored_text;
    std::string anchored_location;
  };
  const Case cases[] = {
      {"schemas/b.json@2", "/etc/bus/schemas/b.json@2", "/etc/bus/schemas/b.json"},
      {"b.json", "/etc/bus/b.json", "/etc/bus/b.json"},
      {"/srv/b.json@1", "/srv/b.json@1", "/srv/b.json"},
      {"file:///srv/b.json", "file:///srv/b.json", "/srv/b.json"},
      {"https://example.com/b.json@3", "https://example.com/b.json@3", "https://example.com/b.json"},
  };
  for (const auto& c : cases) {
    const SchemaLink link = SchemaLink::parse(c.text).value().relative_to("/etc/bus");
    EXPECT_EQ(link.text(), c.anchored_text);
    EXPECT_EQ(link.location().is_url() ? link.location().url : link.location().path.string(), c.anchored_location);
    EXPECT_EQ(link.pin().has_value(), SchemaLink::parse(c.text)->pin().has_value());
  }
}

TEST(LinkErrorMessage, Table) {
  const auto version = [](std::string_view t) { return schema::BundleVersion::parse(t).value(); };
  struct Case {
    LinkError error;
    std::string message;
  };
  const Case cases[] = {
      {{Environment{"QUILLMERE_SCHEMA_TTL", "\"x\" is not a whole number of seconds"}},
       "QUILLMERE_SCHEMA_TTL: \"x\" is not a whole number of seconds"},
      {{Unreachable{"b.json", Doing::Read, "No such file or directory"}},
       "b.json: cannot read the bundle: No such file or directory"},
      {{Unreachable{"https://u:t@example.com/b.json", Doing::Fetch, "timed out"}},
       "https://[redacted]@example.com/b.json: cannot fetch the bundle: timed out"},
      {{NotABundle{"b.json", schema::BundleError{"missing field `version`"}}},
       "b.json: not a schema bundle: missing field `version`"},
      {{PinUnsatisfied{"b.json@1", version("1"), version("2.0")}},
       "b.json@1: the bundle declares version 2.0, which the pin @1 does not admit"},
      {{NoCacheDir{}}, "no schema cache directory: set QUILLMERE_SCHEMA_CACHE_DIR, XDG_CACHE_HOME or HOME"},
      {{Cache{"/var/cache/q", "Permission denied"}}, "the schema cache at /var/cache/q: Permission denied"},
      {{Register{"b.json", schema::RegistryError::conflict(schema::SchemaId::parse("a.b@1").value())}},
       "b.json: a.b@1 is already registered with a different document; register a new version instead"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace qm::link
