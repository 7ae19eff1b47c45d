// The probe next to curl, measured in the same run on the same loopback routes.
//
// Phases: a TLS server on 127.0.0.1 answers after 0, 50 and 200 ms; QOVA's
// phases (namelookup, connect, appconnect, starttransfer, total) and curl's
// -w values of the same names are taken in alternating blocks, both from a
// warm process (QOVA in this one, curl making several transfers in one run);
// per phase, the median absolute difference of paired probes. Goal: 0.5 ms.
// One probe: `qova-cli probe` and `curl -o /dev/null` as child processes, for a
// small answer, a 1 GiB answer and a small https answer: wall time, CPU time
// and peak resident memory, medians over pairs run alternately. For 1 GiB the
// throughput ratio is the median of the ratios of 5 pairs.
#include "engine/probe.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;
using qova::test::ScriptedServer;
using qova::test::Step;

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// curl's five -w times of `count` GETs made by one curl process, in
// milliseconds, after one GET that warms the process up as QOVA's process is
// warm; no TLS session is resumed, as QOVA resumes none.
std::vector<std::array<double, 5>> CurlPhases(const std::string& url, const std::string& caFile,
                                              int count) {
    std::string command = "curl -s --no-sessionid --cacert '" + caFile +
                          "' -w '%{time_namelookup} %{time_connect} %{time_appconnect} "
                          "%{time_starttransfer} %{time_total}\\n'";
    for (int i = 0; i <= count; ++i) {
        command += " -o /dev/null '" + url + "'";
    }
    std::vector<std::array<double, 5>> times;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return times;
    }
    std::array<double, 5> s{};
    while (std::fscanf(pipe, "%lf %lf %lf %lf %lf", &s[0], &s[1], &s[2], &s[3], &s[4]) == 5) {
        for (double& t : s) {
            t *= 1000.0;
        }
        times.push_back(s);
    }
    ::pclose(pipe);
    if (!times.empty()) {
        times.erase(times.begin()); // the warm-up
    }
    return times;
}

// The text a shell command prints.
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    ::pclose(pipe);
    return text;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The number after "name": in a JSON text; -1 when missing.
double JsonNumber(const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::atof(json.c_str() + at + name.size() + 3);
}

struct ChildCost {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
    int status = -1;
};

// Runs argv as a child with its output thrown away: wall and CPU time, peak RSS.
ChildCost RunChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not print our buffered lines again
    auto start = steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) {
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildCost cost;
    cost.wallMs = duration<double, std::milli>(steady_clock::now() - start).count();
    cost.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    cost.peakMiB = usage.ru_maxrss / 1024.0;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

struct PairResult {
    std::vector<ChildCost> qova, curl;
};

PairResult RunPairs(int pairs, const std::string& cli, const std::string& url,
                    const std::string& caFile) {
    PairResult r;
    for (int i = 0; i < pairs; ++i) {
        r.qova.push_back(RunChild({cli, "probe", url, "--warn", "999999", "--timeout", "3600"}));
        r.curl.push_back(RunChild({"curl", "-s", "-o", "/dev/null", "--cacert", caFile, url}));
    }
    return r;
}

template <typename F> double MedianOf(const std::vector<ChildCost>& costs, F field) {
    std::vector<double> v;
    for (const ChildCost& c : costs) {
        v.push_back(field(c));
    }
    return Median(v);
}

void PrintCosts(const char* name, const PairResult& r) {
    auto wall = [](const ChildCost& c) { return c.wallMs; };
    auto cpu = [](const ChildCost& c) { return c.cpuMs; };
    auto peak = [](const ChildCost& c) { return c.peakMiB; };
    std::printf("  %-8s | %9.1f %8.1f %7.1f | %9.1f %8.1f %7.1f | exit %d\n", name,
                MedianOf(r.qova, wall), MedianOf(r.qova, cpu), MedianOf(r.qova, peak),
                MedianOf(r.curl, wall), MedianOf(r.curl, cpu), MedianOf(r.curl, peak),
                r.qova.back().status);
}

} // namespace

int main(int argc, char** argv) {
    std::string cli = argc > 1 ? argv[1] : "build/src/cli/qova-cli";
    const int rounds = 21;
    qova::test::TempDir dir;
    qova::test::TestCa ca(dir.Path());
    qova::test::ScopedEnv certFile("SSL_CERT_FILE");
    certFile.Set(ca.CaFile().c_str()); // QOVA and curl trust the same one-certificate file
    const ScriptedServer::Options tls{
        .tls = ca.ServerIdentity(), .tlsFromStart = true, .ipv6 = false};

    const char* names[] = {"namelookup", "connect", "appconnect", "starttransfer", "total"};
    std::printf("probe phases on loopback TLS, QOVA next to curl -w (median of %d, ms)\n", rounds);
    std::printf("  delay | phase         |    QOVA |    curl | median |diff| of pairs\n");
    bool allMet = true;
    for (int delay : {0, 50, 200}) {
        ScriptedServer server({Step::ReadUntil("\r\n\r\n"), Step::Pause(milliseconds(delay)),
                               Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")},
                              tls);
        std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
        std::array<std::vector<double>, 5> qova, curl, diff;
        qova::ProbeSite(url); // the warm-up, as curl gets one
        // Blocks of seven, alternately, and the i-th of each block paired.
        for (int block = 0; block < rounds / 7; ++block) {
            std::vector<qova::ProbeResult> ours;
            for (int i = 0; i < 7; ++i) {
                ours.push_back(qova::ProbeSite(url));
            }
            std::vector<std::array<double, 5>> theirs = CurlPhases(url, ca.CaFile(), 7);
            for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
                const qova::ProbePhases& p = ours[i].phases;
                double q[5] = {p.namelookupMs, p.connectMs, p.appconnectMs, p.starttransferMs,
                               p.totalMs};
                if (ours[i].Failed()) {
                    std::printf("  a probe failed (%s)\n", ours[i].reasonDetail.c_str());
                    continue;
                }
                for (int k = 0; k < 5; ++k) {
                    qova[k].push_back(q[k]);
                    curl[k].push_back(theirs[i][k]);
                    diff[k].push_back(std::abs(q[k] - theirs[i][k]));
                }
            }
        }
        for (int k = 0; k < 5; ++k) {
            double d = Median(diff[k]);
            allMet = allMet && d <= 0.5;
            std::printf("  %5d | %-13s | %7.3f | %7.3f | %6.3f\n", delay, names[k], Median(qova[k]),
                        Median(curl[k]), d);
        }
    }
    std::printf("  goal: every median |diff| within 0.5 ms: %s\n", allMet ? "met" : "MISSED");

    // The first https probe of a process with the whole system store (plus the
    // test authority, so the loopback server is trusted): the store is loaded
    // before QOVA's clock starts; curl loads it inside its handshake.
    {
        const std::string bundle = dir.File("bundle.pem");
        Output("cat /etc/ssl/certs/ca-certificates.crt '" + ca.CaFile() + "' > '" + bundle + "'");
        ScriptedServer secure({Step::ReadUntil("\r\n\r\n"),
                               Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")},
                              tls);
        const std::string url = "https://127.0.0.1:" + std::to_string(secure.Port()) + "/";
        std::vector<double> ours, theirs;
        for (int i = 0; i < 7; ++i) {
            std::string json =
                Output("SSL_CERT_FILE='" + bundle + "' '" + cli + "' probe '" + url + "' --json");
            ours.push_back(JsonNumber(json, "appconnect_ms") - JsonNumber(json, "connect_ms"));
            std::string times = Output("curl -s -o /dev/null --cacert '" + bundle +
                                       "' -w '%{time_connect} %{time_appconnect}' '" + url + "'");
            double connect = 0, appconnect = 0;
            std::sscanf(times.c_str(), "%lf %lf", &connect, &appconnect);
            theirs.push_back((appconnect - connect) * 1000.0);
        }
        std::printf("\nTLS handshake of a process's first https probe, trust store of %s "
                    "certificates (median of 7, ms): QOVA %.2f | curl %.2f\n",
                    Trimmed(Output("grep -c 'BEGIN CERT' '" + bundle + "'")).c_str(), Median(ours),
                    Median(theirs));
    }

    std::printf("\none probe as a process, QOVA (qova-cli probe) | curl -o /dev/null; medians\n");
    std::printf("  answer   |   wall ms   cpu ms peakMiB |   wall ms   cpu ms peakMiB |\n");
    {
        ScriptedServer small({Step::ReadUntil("\r\n\r\n"),
                              Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
        PrintCosts("small",
                   RunPairs(15, cli, "http://127.0.0.1:" + std::to_string(small.Port()) + "/",
                            ca.CaFile()));
    }
    {
        ScriptedServer secure({Step::ReadUntil("\r\n\r\n"),
                               Step::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")},
                              tls);
        PrintCosts("https",
                   RunPairs(15, cli, "https://127.0.0.1:" + std::to_string(secure.Port()) + "/",
                            ca.CaFile()));
    }
    {
        const uint64_t chunks = 16384; // 1 GiB in 64 KiB chunks
        ScriptedServer big({Step::ReadUntil("\r\n\r\n"), Step::Send("HTTP/1.0 200 OK\r\n\r\n"),
                            Step::SendRepeated(std::string(64 * 1024, 'x'), chunks)});
        PairResult r =
            RunPairs(5, cli, "http://127.0.0.1:" + std::to_string(big.Port()) + "/", ca.CaFile());
        PrintCosts("1 GiB", r);
        std::vector<double> ratios;
        for (size_t i = 0; i < r.qova.size(); ++i) {
            ratios.push_back(r.curl[i].wallMs / r.qova[i].wallMs);
        }
        double ratio = Median(ratios);
        double peak = MedianOf(r.qova, [](const ChildCost& c) { return c.peakMiB; });
        std::printf("  1 GiB throughput ratio QOVA/curl, median of 5 pairs: %.2f (goal >= 0.9: "
                    "%s); QOVA peak %.1f MiB (goal under 16 MiB: %s)\n",
                    ratio, ratio >= 0.9 ? "met" : "MISSED", peak, peak < 16 ? "met" : "MISSED");
    }
    return 0;
}
