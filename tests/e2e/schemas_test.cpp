// Schema links against a loopback origin (tests/e2e/schema_server.py, started
// and stopped by each test): fetching and storing, reuse within the time to
// live without a request, revalidation, stale use when the origin is down,
// pins, redirects, the size limit, the read time-out, HTTPS with a test
// certificate, the `schemas` verb's listing, clearing and fetching, and what
// is planted in the cache in place of its files and directories.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

const std::string kServer = std::string(QM_SOURCE_DIR) + "/tests/e2e/schema_server.py";

class Schemas : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("origin/files/a.json", R"({"version": "2.1", "schemas": [{"id": "ext.a@1", "schema": {"type": "object"}}]})");
    write_file("origin/requests", "");
    cache_ = (dir() / "cache").string();
  }
  void TearDown() override {
    stop_server();
    E2eTest::TearDown();
  }

  // Starts the origin; `tls` serves HTTPS with a certificate made now.
  void start_server(bool tls = false) {
    std::vector<std::string> args = {kServer, (dir() / "origin").string()};
    if (tls) {
      Outcome made = run_program("/usr/bin/openssl",
                                 Invocation{{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                             "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                                             "-keyout", (dir() / "key.pem").string(), "-out",
                                             (dir() / "cert.pem").string()}});
      ASSERT_EQ(made.status, 0) << made.err;
      args.push_back((dir() / "cert.pem").string());
      args.push_back((dir() / "key.pem").string());
    }
    server_ = start_program("/usr/bin/python3", Invocation{args});
    ASSERT_EQ(server_->failure(), "");
    ASSERT_TRUE(holds_within([&] { return exists("origin/port"); })) << server_->err();
    port_ = read_file("origin/port");
  }
  void stop_server() {
    if (server_) server_->stop(SIGTERM);
    server_.reset();
  }

  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + port_ + path;
  }
  int requests() const {
    std::istringstream lines(read_file("origin/requests"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) ++count;
    return count;
  }
  Outcome quill(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) const {
    env.emplace_back("QUILLMERE_SCHEMA_CACHE_DIR", cache_);
    return run(Invocation{std::move(args), {}, std::move(env), {"QUILLMERE_CONFIG", "QUILLMERE_REGISTRY"}});
  }
  // `quill` with a guard well below the harness's: a run that blocks is
  // killed, and its test fails rather than holding up the suite.
  Outcome prompt(std::vector<std::string> args) const {
    Invocation invocation{std::move(args), {}, {{"QUILLMERE_SCHEMA_CACHE_DIR", cache_}}, {"QUILLMERE_CONFIG", "QUILLMERE_REGISTRY"}};
    invocation.timeout_seconds = 30;
    return run(std::move(invocation));
  }
  // The one key directory a fetch made in the cache, as a path under dir().
  std::string key_dir() const {
    const std::string cache = std::filesystem::path(cache_).filename().string();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 1u);
    return cache + "/" + (names.empty() ? std::string("<none>") : names[0]);
  }

  std::string cache_;
  std::string port_;
  std::optional<Running> server_;
};

TEST_F(Schemas, FetchStoreReuseRevalidateAndStaleUse) {
  start_server();
  const std::string link = url("/b/a.json") + "@2";
  // A proxy named by the environment is never used for a loopback host.
  Outcome fetched = quill({"schemas", "fetch", link, "--format", "text"}, {{"HTTP_PROXY", "http://127.0.0.1:1"}});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, link + " fetched 2.1\n");
  EXPECT_EQ(requests(), 1);

  // Stored under its key, private, and listed.
  Outcome listed = quill({"schemas", "--format", "text"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(mask_times(listed.out).substr(0, ("cache " + cache_ + "\n").size()), "cache " + cache_ + "\n");
  EXPECT_NE(listed.out.find(url("/b/a.json") + " 2.1 20"), std::string::npos) << listed.out;
  EXPECT_EQ(std::filesystem::status(cache_).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  // A bus-less verb with the link in its configuration reuses the fresh entry without asking.
  write_file("conf.yaml", "version: 1\ntransport: {kind: memory}\nschemas: ['" + link + "']\n");
  Outcome reused = quill({"schema", "list", "--format", "text", "--config", "conf.yaml"});
  ASSERT_EQ(reused.status, 0) << reused.err;
  EXPECT_NE(reused.out.find("ext.a@1\n"), std::string::npos);
  EXPECT_EQ(requests(), 1) << "a fresh entry is used without a request";

  // A time to live of 0 revalidates: the origin answers 304.
  Outcome revalidated = quill({"schema", "list", "--format", "text", "--config", "conf.yaml"}, {{"QUILLMERE_SCHEMA_TTL", "0"}});
  ASSERT_EQ(revalidated.status, 0) << revalidated.err;
  EXPECT_EQ(revalidated.err, "");
  EXPECT_EQ(requests(), 2);
  Outcome confirmed = quill({"schemas", "fetch", link, "--format", "text"});
  EXPECT_EQ(confirmed.out, link + " confirmed 2.1\n");
  EXPECT_EQ(requests(), 3);

  // The origin down: the cached entry is used with a notice.
  stop_server();
  Outcome stale = quill({"schemas", "fetch", link, "--format", "text"});
  EXPECT_EQ(stale.status, 0) << stale.err;
  EXPECT_EQ(stale.out, link + " reused 2.1 (Couldn't connect to server)\n");
  EXPECT_EQ(stale.err, "quillmere: " + link +
                           ": could not revalidate the cached bundle at version 2.1 (Couldn't connect to server); using "
                           "the cached entry\n");
}

TEST_F(Schemas, PinsAndThePinTheBundleDoesNotSatisfy) {
  start_server();
  const std::string missing = (dir() / "missing.json").string();
  Outcome outcome = quill({"schemas", "fetch", url("/b/a.json") + "@2.1", url("/b/a.json") + "@3"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "{\n  \"links\": [\n    {\n      \"outcome\": \"fetched\",\n      \"link\": \"" + url("/b/a.json") +
                             "@2.1\",\n      \"version\": \"2.1\"\n    },\n    {\n      \"outcome\": \"failed\",\n      "
                             "\"link\": \"" + url("/b/a.json") + "@3\",\n      \"reason\": \"" + url("/b/a.json") +
                             "@3: the bundle declares version 2.1, which the pin @3 does not admit\"\n    }\n  ]\n}\n");
  EXPECT_EQ(outcome.err, "quillmere: schemas fetch: 1 of 2 links did not resolve: " + url("/b/a.json") +
                             "@3: the bundle declares version 2.1, which the pin @3 does not admit\n");
  // A missing file among them is a failed operation.
  Outcome missing_file = quill({"schemas", "fetch", url("/b/a.json"), missing, "--format", "text"});
  EXPECT_EQ(missing_file.status, 1);
  EXPECT_EQ(missing_file.out, url("/b/a.json") + " fetched 2.1\n" + missing + " failed - (" + missing +
                                  ": cannot read the bundle: " + missing + ": No such file or directory)\n");
}

TEST_F(Schemas, RedirectsSizeLimitAndUserInformation) {
  start_server();
  struct Row {
    std::string link;
    std::string line;
    int status;
  };
  const std::string secret = "http://me:token@127.0.0.1:" + port_;
  const Row rows[] = {
      {url("/r/4/a.json"), url("/r/4/a.json") + " fetched 2.1", 0},
      {url("/r/5/a.json"), url("/r/5/a.json") + " failed - (" + url("/r/5/a.json") +
                               ": cannot fetch the bundle: the origin redirected more than 5 times)", 1},
      {url("/big") + "@1", url("/big") + "@1 failed - (" + url("/big") +
                               "@1: cannot fetch the bundle: reading the response: the document is larger than the 16 "
                               "MiB a bundle may be)", 1},
      {secret + "/gone", "http://[redacted]@127.0.0.1:" + port_ + "/gone failed - (http://[redacted]@127.0.0.1:" +
                             port_ + "/gone: cannot fetch the bundle: the origin answered HTTP 404)", 1},
  };
  for (const auto& row : rows) {
    const int before = requests();
    Outcome outcome = quill({"schemas", "fetch", row.link, "--format", "text"});
    EXPECT_EQ(outcome.status, row.status) << row.link << outcome.err;
    EXPECT_EQ(outcome.out, row.line + "\n");
    EXPECT_EQ(outcome.err.find("token"), std::string::npos);
    if (row.link.find("/r/") != std::string::npos) {
      EXPECT_EQ(requests() - before, 6) << row.link;
    }
  }
  // Nothing of the oversized document was stored.
  EXPECT_EQ(names_in("cache"), std::vector<std::string>{});
}

TEST_F(Schemas, ASlowOriginIsCutAtItsReadTimeout) {
  start_server();
  const auto started = std::chrono::steady_clock::now();
  Outcome outcome = quill({"schemas", "fetch", url("/slow"), "--format", "text"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, url("/slow") + " failed - (" + url("/slow") +
                             ": cannot fetch the bundle: nothing was received within the 15-second read timeout)\n");
  EXPECT_LT(took, std::chrono::seconds(35)) << "cut well before the origin would have finished";
}

TEST_F(Schemas, ListingAndClearingCountEntries) {
  start_server();
  write_file("origin/files/b.json", R"({"version": "7", "schemas": [{"id": "ext.b@1", "schema": {}}]})");
  ASSERT_EQ(quill({"schemas", "fetch", url("/b/a.json") + "@2", url("/b/b.json") + "@7"}).status, 0);
  Outcome listed = quill({"schemas"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(mask_times(listed.out), mask_times("{\n  \"cache\": \"" + cache_ + "\",\n  \"entries\": [\n    {\n      \"url\": \"" +
                                               url("/b/a.json") + "\",\n      \"version\": \"2.1\",\n      \"confirmed_at\": \"" +
                                               "2026-01-01T00:00:00Z\"\n    },\n    {\n      \"url\": \"" + url("/b/b.json") +
                                               "\",\n      \"version\": \"7\",\n      \"confirmed_at\": \"2026-01-01T00:00:00Z\"\n    }\n  ]\n}\n"))
      << listed.out;
  Outcome cleared = quill({"schemas", "clear", "--format", "text"});
  EXPECT_EQ(cleared.out, "removed 2 from " + cache_ + "\n");
  Outcome again = quill({"schemas", "clear"});
  EXPECT_EQ(again.out, "{\n  \"cache\": \"" + cache_ + "\",\n  \"removed\": 0\n}\n");
  Outcome no_dir = run(Invocation{{"schemas"}, {}, {}, {"QUILLMERE_SCHEMA_CACHE_DIR", "XDG_CACHE_HOME", "HOME"}});
  EXPECT_EQ(no_dir.status, 2);
  EXPECT_EQ(no_dir.err, "quillmere: no schema cache directory: set QUILLMERE_SCHEMA_CACHE_DIR, XDG_CACHE_HOME or HOME\n");
  Outcome bad_ttl = quill({"schemas"}, {{"QUILLMERE_SCHEMA_TTL", " 1.5 "}});
  EXPECT_EQ(bad_ttl.status, 2);
  EXPECT_EQ(bad_ttl.err, "quillmere: schemas: QUILLMERE_SCHEMA_TTL: \"1.5\" is not a whole number of seconds; 0 "
                         "revalidates on every resolution\n");
}

TEST_F(Schemas, HttpsWithATestCertificateTrustedOnlyThroughSslCertFile) {
  start_server(/*tls=*/true);
  const std::string link = url("/b/a.json", "https");
  Outcome trusted = quill({"schemas", "fetch", link, "--format", "text"}, {{"SSL_CERT_FILE", (dir() / "cert.pem").string()}});
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out, link + " fetched 2.1\n");
  Outcome refused = quill({"schemas", "fetch", link, "--format", "text"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.starts_with(link + " failed - (" + link + ": cannot fetch the bundle: ")) << refused.out;
}

// A named pipe would hold an open for ever, /dev/zero gives bytes without
// end, and a link leads out of the cache: whatever stands in place of an
// entry's metadata or document, every reader skips that entry and ends
// promptly, and clearing removes what was planted as a file (a link, not
// what it names).
TEST_F(Schemas, WhatIsPlantedInPlaceOfAnEntrysFilesIsSkipped) {
  start_server();
  const std::string link = url("/b/a.json") + "@2";
  const std::string meta_9 = "{\"url\": \"" + url("/b/a.json") + "\", \"version\": \"9\", \"confirmed_at\": \"2026-01-01T00:00:00Z\"}";
  const std::string bundle_9 = R"({"version": "9", "schemas": [{"id": "ext.a@1", "schema": {}}]})";
  write_file("outside/9.meta.json", meta_9);
  write_file("outside/9.json", bundle_9);
  write_file("msg.json", "{}");
  const auto fifo = [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; };
  const auto zero = [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; };
  const auto outside = [&](const std::string& path) {
    const std::string target = (dir() / "outside" / std::filesystem::path(path).filename()).string();
    return ::symlink(target.c_str(), path.c_str()) == 0;
  };
  struct Row {
    std::string what;
    std::string planted;  // the file of version 9 that is planted; the other one is usable
    std::function<bool(const std::string&)> plant;
  };
  const Row rows[] = {
      {"a named pipe as metadata", "9.meta.json", fifo},
      {"a link to /dev/zero as metadata", "9.meta.json", zero},
      {"a link to usable metadata outside the cache", "9.meta.json", outside},
      {"a named pipe as document", "9.json", fifo},
      {"a link to /dev/zero as document", "9.json", zero},
      {"a link to a usable document outside the cache", "9.json", outside},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    cache_ = (dir() / ("cache" + std::to_string(i))).string();
    ASSERT_EQ(quill({"schemas", "fetch", link}).status, 0);
    const std::string key = key_dir();
    if (row.planted == "9.json") write_file(key + "/9.meta.json", meta_9);
    else write_file(key + "/9.json", bundle_9);
    ASSERT_TRUE(row.plant((dir() / key / row.planted).string()));
    write_file("bus.yaml", "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n  jobs: {}\nschemas: ['" +
                               link + "']\n");

    // A run that blocked is a failure of its row; the rows after it still run.
    Outcome listed = prompt({"schemas", "--format", "text"});
    if (listed.timed_out) {
      ADD_FAILURE() << "`schemas` blocked";
      continue;
    }
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(mask_times(listed.out), "cache " + cache_ + "\n" + url("/b/a.json") + " 2.1 <time>\n");

    Outcome fetched = prompt({"schemas", "fetch", link, "--format", "text"});
    EXPECT_FALSE(fetched.timed_out) << "`schemas fetch` blocked";
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fetched.out, link + " confirmed 2.1\n");

    Outcome sent = prompt({"send", "jobs", "--config", "bus.yaml", "--file", "msg.json"});
    EXPECT_FALSE(sent.timed_out) << "`send` blocked";
    EXPECT_EQ(sent.status, 0) << sent.err;

    Outcome cleared = prompt({"schemas", "clear", "--format", "text"});
    EXPECT_FALSE(cleared.timed_out) << "`schemas clear` blocked";
    EXPECT_EQ(cleared.out, "removed 1 from " + cache_ + "\n");
    EXPECT_EQ(names_in(std::filesystem::path(cache_).filename().string()), std::vector<std::string>{});
    EXPECT_EQ(read_file("outside/9.meta.json"), meta_9);
    EXPECT_EQ(read_file("outside/9.json"), bundle_9);
  }
}

// A key directory that is a symbolic link is the key path that "exists and
// is not a directory": nothing is stored through it, nothing is read through
// it, and neither listing nor clearing goes into it.
TEST_F(Schemas, AKeyDirectoryThatIsALinkIsNeitherWrittenNorReadThrough) {
  start_server();
  const std::string link = url("/b/a.json") + "@2";
  ASSERT_EQ(quill({"schemas", "fetch", link}).status, 0);
  const std::string key = key_dir();
  // The entry as the cache wrote it, kept aside, and the key's path a link
  // to an empty directory outside the cache.
  std::filesystem::rename(dir() / key, dir() / "stored");
  std::filesystem::create_directories(dir() / "outside");
  std::filesystem::create_directory_symlink(dir() / "outside", dir() / key);
  const std::string refused = link + " failed - (the schema cache at " + (dir() / key).string() +
                              ": cannot write it: it is not a directory of the cache)\n";

  Outcome fetched = prompt({"schemas", "fetch", link, "--format", "text"});
  EXPECT_EQ(fetched.status, 1) << fetched.err;
  EXPECT_EQ(fetched.out, refused);
  EXPECT_EQ(names_in("outside"), std::vector<std::string>{}) << "nothing is written through the link";

  // With a usable entry behind the link, listing, clearing and resolving
  // all pass it by.
  for (const char* name : {"2.1.json", "2.1.meta.json"})
    std::filesystem::copy_file(dir() / "stored" / name, dir() / "outside" / name);
  const std::vector<std::string> behind = {"2.1.json", "2.1.meta.json"};
  Outcome listed = prompt({"schemas", "--format", "text"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "cache " + cache_ + "\n");
  Outcome again = prompt({"schemas", "fetch", link, "--format", "text"});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(again.out, refused);
  Outcome cleared = prompt({"schemas", "clear", "--format", "text"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "removed 0 from " + cache_ + "\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir() / key)) << "clearing leaves the link where it is";
  EXPECT_EQ(names_in("outside"), behind);
  EXPECT_EQ(read_file("outside/2.1.meta.json"), read_file("stored/2.1.meta.json"));
}

}  // namespace
}  // namespace qm::e2e
