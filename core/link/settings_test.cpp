// Cache settings from the environment, and the proxy a request goes through.
#include "core/link/settings.h"

#include <gtest/gtest.h>

#include "core/link/fetch.h"
#include "platform/env/fake_env.h"

namespace qm::link {
namespace {

TEST(CacheSettings, DirectoryTtlAndRefresh) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    std::optional<std::string> dir;
    std::uint64_t ttl;
    bool refresh;
  };
  const Case cases[] = {
      {{}, std::nullopt, 3600, false},
      {{{"QUILLMERE_SCHEMA_CACHE_DIR", ""}, {"XDG_CACHE_HOME", "/var/cache"}, {"HOME", "/h"}},
       "/var/cache/quillmere/schemas", 3600, false},
      {{{"HOME", "/h"}}, "/h/.cache/quillmere/schemas", 3600, false},
      {{{"QUILLMERE_SCHEMA_CACHE_DIR", "rel"}, {"QUILLMERE_SCHEMA_TTL", " 60 "}}, "rel", 60, false},
      {{{"QUILLMERE_SCHEMA_TTL", "+60"}, {"QUILLMERE_SCHEMA_REFRESH", " 1 "}}, std::nullopt, 60, true},
      {{{"QUILLMERE_SCHEMA_TTL", "0"}, {"QUILLMERE_SCHEMA_REFRESH", "  "}}, std::nullopt, 0, false},
      {{{"QUILLMERE_SCHEMA_TTL", "   "}, {"QUILLMERE_SCHEMA_REFRESH", "0"}}, std::nullopt, 3600, false},
      {{{"QUILLMERE_SCHEMA_TTL", "18446744073709551615"}}, std::nullopt, UINT64_MAX, false},
  };
  for (const auto& c : cases) {
    FakeEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    auto settings = CacheSettings::from_env(env);
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_EQ(settings->dir ? std::optional<std::string>(settings->dir->string()) : std::nullopt, c.dir);
    EXPECT_EQ(settings->ttl, c.ttl);
    EXPECT_EQ(settings->refresh, c.refresh);
  }
}

TEST(CacheSettings, UnusableValues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    std::string message;
  };
  const std::string ttl_reason = " is not a whole number of seconds; 0 revalidates on every resolution";
  const Case cases[] = {
      {{{"QUILLMERE_SCHEMA_TTL", "-1"}}, "QUILLMERE_SCHEMA_TTL: \"-1\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_TTL", " 1.5"}}, "QUILLMERE_SCHEMA_TTL: \"1.5\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_TTL", "60s"}}, "QUILLMERE_SCHEMA_TTL: \"60s\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_TTL", "+"}}, "QUILLMERE_SCHEMA_TTL: \"+\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_TTL", "18446744073709551616"}}, "QUILLMERE_SCHEMA_TTL: \"18446744073709551616\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_TTL", "\xff"}, {"QUILLMERE_SCHEMA_REFRESH", "yes"}}, "QUILLMERE_SCHEMA_TTL: is not text"},
      {{{"QUILLMERE_SCHEMA_TTL", "x"}, {"QUILLMERE_SCHEMA_REFRESH", "yes"}}, "QUILLMERE_SCHEMA_TTL: \"x\"" + ttl_reason},
      {{{"QUILLMERE_SCHEMA_REFRESH", "01"}}, "QUILLMERE_SCHEMA_REFRESH: \"01\" is not 1 (force a fetch) or 0"},
      {{{"QUILLMERE_SCHEMA_REFRESH", "true"}}, "QUILLMERE_SCHEMA_REFRESH: \"true\" is not 1 (force a fetch) or 0"},
  };
  for (const auto& c : cases) {
    FakeEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    auto settings = CacheSettings::from_env(env);
    ASSERT_FALSE(settings) << c.message;
    EXPECT_EQ(settings.error().message(), c.message);
  }
}

TEST(ProxyFor, VariablesExemptionsAndLoopback) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    std::string url;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {{{"HTTPS_PROXY", " "}, {"https_proxy", " http://p:8080 "}}, "https://a.example/b", "http://p:8080"},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "a.example"}}, "https://a.example/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}}, "http://localhost/b", std::nullopt},
      {{{"HTTP_PROXY", "http://p"}}, "http://127.0.0.1:9/b", std::nullopt},
      {{{"HTTP_PROXY", "http://p"}}, "http://[::1]:9/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "*"}}, "https://a.example/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "x, .example"}}, "https://a.example/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"no_proxy", "*.example"}}, "https://a.b.example/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "a.example:8443"}}, "https://a.example:9/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "[2001:db8::1]"}}, "https://[2001:db8::1]/b", std::nullopt},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "example"}}, "https://badexample/b", "http://p"},
      {{{"HTTPS_PROXY", "http://p"}, {"NO_PROXY", "other.example"}}, "https://a.example/b", "http://p"},
  };
  for (const auto& c : cases) {
    FakeEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    EXPECT_EQ(proxy_for(env, c.url), c.proxy) << c.url;
  }
}

TEST(RedirectRefusal, ARemoteOriginMayNotReachLoopbackOrPlainHttp) {
  EXPECT_EQ(redirect_refusal("https://a.example/b", "https://c.example/d"), std::nullopt);
  EXPECT_EQ(redirect_refusal("https://a.example/b", "http://127.0.0.1/d"),
            "a remote origin may not send a link to a loopback host");
  EXPECT_EQ(redirect_refusal("https://a.example/b", "https://localhost:8443/d"),
            "a remote origin may not send a link to a loopback host");
  EXPECT_EQ(redirect_refusal("https://a.example/b", "https://[::1]/d"),
            "a remote origin may not send a link to a loopback host");
  EXPECT_EQ(redirect_refusal("http://127.0.0.1:9/b", "http://localhost:9/d"), std::nullopt);
  EXPECT_EQ(redirect_refusal("http://127.0.0.1:9/b", "https://a.example/d"), std::nullopt);
}

}  // namespace
}  // namespace qm::link
