// The server behind Debian's nginx with the site configuration of deploy/nginx: its upstream block and
// its locations, served over plain HTTP on a loopback port (the TLS site as a whole is loaded by
// "nginx -t" with a throw-away certificate). Through it: the page's files with the server's cache
// headers, a 304, a range, one upstream connection kept open for successive requests, and every sky
// event passed on before the next one is published. The stream is also read through a bare
// "proxy_pass" with nginx's defaults (buffering on), which only the server's X-Accel-Buffering
// answer keeps from holding each event back until the next one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sky_e2e_support.hpp"
#include "support/child_process.hpp"
#include "support/server_process.hpp"
#include "support/sse_reader.hpp"

namespace ambrelis::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kNginxConfigDir = AMBRELIS_NGINX_CONFIG_DIR;
const std::string kIndex = "<!doctype html><title>kiosk</title>\n";
const std::string kScript = "console.log('the sky through a proxy');\n";

// An executable of that name in /usr/sbin, /sbin or on PATH.
std::optional<fs::path> find_program(const std::string& name) {
    std::string dirs = "/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH")) dirs.append(":").append(path);
    std::istringstream split(dirs);
    for (std::string dir; std::getline(split, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// nginx in the foreground as a single process (so that killing it ends all of it), its pid file, log
// and temporary files in its own directory: `http` is the inside of its http block.
class Nginx {
public:
    static std::string main_config(const fs::path& dir, const std::string& http) {
        const std::string d = dir.string();
        return "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
               "/error.log;\nevents {}\nhttp {\naccess_log off;\nclient_body_temp_path " + d +
               "/temp/body;\nproxy_temp_path " + d + "/temp/proxy;\nfastcgi_temp_path " + d +
               "/temp/fastcgi;\nuwsgi_temp_path " + d + "/temp/uwsgi;\nscgi_temp_path " + d + "/temp/scgi;\n" + http +
               "\n}\n";
    }

    // Writes the configuration (and the snippets it includes, from deploy/nginx) and runs nginx with
    // `arguments` before "-c"; the exit status when it ended within the timeout.
    static std::optional<int> run(const fs::path& binary, const fs::path& dir, std::vector<std::string> arguments,
                                  milliseconds timeout, std::optional<ChildProcess>* keep = nullptr) {
        arguments.insert(arguments.end(),
                         {"-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e", (dir / "error.log").string()});
        ChildProcess process = ChildProcess::spawn(
            ProcessLaunch{binary, arguments, {"PATH=/usr/bin:/bin"}, dir, dir / "stdout.log", dir / "stderr.log"});
        auto status = process.wait_for_exit(timeout);
        if (keep) keep->emplace(std::move(process));
        return status;
    }

    static std::unique_ptr<Nginx> start(const fs::path& binary, const std::string& http) {
        auto nginx = std::unique_ptr<Nginx>(new Nginx(make_temp_dir("ambrelis-nginx")));
        nginx->port_ = pick_free_port();
        std::string text = http;
        for (std::size_t at; (at = text.find("{listen}")) != std::string::npos;) {
            text.replace(at, 8, "127.0.0.1:" + std::to_string(nginx->port_));
        }
        nginx->write(text);
        if (run(binary, nginx->dir_, {}, milliseconds(0), &nginx->process_)) {
            throw std::runtime_error("nginx did not start: " + nginx->output());
        }
        for (int i = 0; i < 500; ++i) {
            if (try_connect_loopback(nginx->port_, milliseconds(200))) return nginx;
            if (!nginx->process_->running()) break;
            std::this_thread::sleep_for(milliseconds(10));
        }
        throw std::runtime_error("nginx does not accept connections: " + nginx->output());
    }

    explicit Nginx(fs::path dir) : dir_(std::move(dir)) {}
    ~Nginx() {
        if (process_) process_->kill();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write(const std::string& http) const {
        fs::create_directories(dir_ / "temp");
        write_text_file(dir_ / "snippets" / "ambrelis-proxy.conf",
                        read_text_file(kNginxConfigDir / "ambrelis-proxy.conf"));
        write_text_file(dir_ / "nginx.conf", main_config(dir_, http));
    }

    std::string output() const { return read_text_file(dir_ / "stderr.log") + read_text_file(dir_ / "error.log"); }

    int port() const { return port_; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    int port_ = -1;
    std::optional<ChildProcess> process_;
};

// The site's upstream block, with the server's address in place of the one it names.
std::string deployed_upstream(int server_port) {
    const std::string site = read_text_file(kNginxConfigDir / "ambrelis.conf");
    const auto begin = site.find("upstream ambrelis {");
    const auto end = site.find("\n}", begin);
    if (begin == std::string::npos || end == std::string::npos) throw std::runtime_error("no upstream in the site");
    std::string upstream = site.substr(begin, end + 2 - begin);
    const auto address = upstream.find("server 127.0.0.1:3000;");
    if (address == std::string::npos) throw std::runtime_error("the site's upstream names no 127.0.0.1:3000");
    upstream.replace(address, 22, "server 127.0.0.1:" + std::to_string(server_port) + ";");
    return upstream;
}

// "2026-12-16T06:20:01.512+00:00" as a point on the system clock.
std::chrono::system_clock::time_point parse_utc(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char zone[8] = {};
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf%7s", &year, &month, &day, &hour, &minute, &second, zone) != 7 ||
        std::string(zone) != "+00:00") {
        throw std::runtime_error("not a UTC time: " + text);
    }
    using namespace std::chrono;
    const sys_days date = std::chrono::year(year) / month / day;
    return time_point_cast<system_clock::duration>(date + hours(hour) + minutes(minute) + duration<double>(second));
}

// Each event after the first (which is the snapshot current when the stream opened, up to 3 s old)
// is a new publication: it must arrive well before the next one, 3 s later.
void expect_each_publication_passed_on_at_once(int port) {
    SseReader reader = SseReader::open(port, "/api/v1/sky/stream");
    ASSERT_EQ(reader.head().status, 200);
    EXPECT_EQ(reader.head().header("content-type"), "text/event-stream");
    ASSERT_TRUE(reader.next_event(milliseconds(10000)));
    for (int i = 0; i < 3; ++i) {
        const auto event = reader.next_event(milliseconds(10000));
        ASSERT_TRUE(event) << "publication " << i + 1 << " never arrived";
        const auto arrived = std::chrono::system_clock::now();
        simdjson::dom::parser parser;
        const simdjson::padded_string data(event->data);
        const std::string timestamp(std::string_view(parser.parse(data)["timestamp_utc"].get_string().value()));
        const auto late = std::chrono::duration<double>(arrived - parse_utc(timestamp)).count();
        EXPECT_LT(late, 1.0) << "the sky of " << timestamp << " arrived " << late << " s after it was computed";
    }
}

// The local ports of the established connections to 127.0.0.1:port.
std::set<int> connections_to(int port) {
    std::set<int> local_ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state != "01" || std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) != port) continue;
        local_ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return local_ports;
}

class ReverseProxy : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        binary_ = find_program("nginx");
        if (!binary_) return;
        ServerOptions options;
        options.server_toml = "static_dir = \"www\"";
        options.files = {{"www/index.html", kIndex}, {"www/app.js", kScript}};
        server_ = std::make_unique<ServerProcess>(ServerProcess::start(options));
        const std::string upstream = deployed_upstream(server_->port());
        site_ =
            Nginx::start(*binary_, upstream + "\nserver {\nlisten {listen};\ninclude snippets/ambrelis-proxy.conf;\n}");
        bare_ = Nginx::start(*binary_, "server {\nlisten {listen};\nlocation / { proxy_pass http://127.0.0.1:" +
                                           std::to_string(server_->port()) + "; }\n}");
    }
    static void TearDownTestSuite() {
        site_.reset();
        bare_.reset();
        server_.reset();
    }

protected:
    void SetUp() override {
        if (!binary_) GTEST_SKIP() << "nginx not found (scripts/install-deps.sh test installs Debian's nginx)";
    }

    static inline std::optional<fs::path> binary_;
    static inline std::unique_ptr<ServerProcess> server_;
    static inline std::unique_ptr<Nginx> site_;
    static inline std::unique_ptr<Nginx> bare_;
};

TEST_F(ReverseProxy, TheTlsSiteLoadsWithItsSnippet) {
    const fs::path dir = make_temp_dir("ambrelis-nginx-tls");
    const auto openssl = find_program("openssl");
    ASSERT_TRUE(openssl) << "openssl not found";
    ChildProcess certificate = ChildProcess::spawn(
        ProcessLaunch{*openssl,
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                       "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
                      {"PATH=/usr/bin:/bin"},
                      dir,
                      dir / "openssl.out",
                      dir / "openssl.err"});
    ASSERT_EQ(certificate.wait_for_exit(milliseconds(30000)), 0) << read_text_file(dir / "openssl.err");

    std::string site = read_text_file(kNginxConfigDir / "ambrelis.conf");
    for (const auto& [from, to] :
         {std::pair<std::string, fs::path>{"/etc/ssl/certs/sky.example.org.pem", dir / "cert.pem"},
          {"/etc/ssl/private/sky.example.org.key", dir / "key.pem"}}) {
        const auto at = site.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        site.replace(at, from.size(), to.string());
    }
    Nginx nginx(dir);
    nginx.write("include site.conf;");
    write_text_file(dir / "site.conf", site);
    // -t reads and checks every file (certificate and key included) and binds no port.
    EXPECT_EQ(Nginx::run(*binary_, dir, {"-t", "-q"}, milliseconds(30000)), 0) << nginx.output();
}

TEST_F(ReverseProxy, PageFilesPassWithTheServersCacheHeadersA304AndARange) {
    const HttpResponse page = http_get(site_->port(), "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, kIndex);
    EXPECT_EQ(page.header("cache-control"), "no-cache");

    const HttpResponse direct = server_->get("/app.js");
    const HttpResponse script = http_get(site_->port(), "/app.js");
    ASSERT_EQ(script.status, 200);
    EXPECT_EQ(script.body, kScript);
    ASSERT_TRUE(direct.header("last-modified"));
    for (const char* name : {"last-modified", "accept-ranges", "cache-control", "content-type"}) {
        EXPECT_EQ(script.header(name), direct.header(name)) << name;
    }

    const HttpResponse unchanged =
        http_get(site_->port(), "/app.js", {{"If-Modified-Since", *direct.header("last-modified")}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.body, "");

    const HttpResponse range = http_get(site_->port(), "/app.js", {{"Range", "bytes=8-10"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, kScript.substr(8, 3));
    EXPECT_EQ(range.header("content-range"), "bytes 8-10/" + std::to_string(kScript.size()));
}

TEST_F(ReverseProxy, TheMetricsStayOnTheServers) {
    EXPECT_EQ(http_get(site_->port(), "/metrics").status, 404);
    EXPECT_EQ(server_->get("/metrics").status, 200);
}

TEST_F(ReverseProxy, SuccessiveRequestsShareOneUpstreamConnection) {
    std::set<int> used;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(http_get(site_->port(), "/api/v1/health").status, 200);
        const std::set<int> open = connections_to(server_->port());
        EXPECT_EQ(open.size(), 1u) << "after request " << i + 1;
        used.insert(open.begin(), open.end());
    }
    EXPECT_EQ(used.size(), 1u) << "each request opened a connection of its own";
}

TEST_F(ReverseProxy, EachSkyEventPassesTheDeployedSiteAtOnce) {
    expect_each_publication_passed_on_at_once(site_->port());
}

TEST_F(ReverseProxy, EachSkyEventPassesABareProxyPassAtOnce) {
    expect_each_publication_passed_on_at_once(bare_->port());
}

}  // namespace
}  // namespace ambrelis::e2e
