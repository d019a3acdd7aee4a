// The yosys JSON bridge's speed on the real cores: br_read_json and
// br_write_json against yosys's own read_json of the same file.
//
//   build/bin/bridge_json_bench [--reps N]
//
// The cores' <core>.json.gz come from VRX_NETLISTS (default
// ../shared/netlists beside the source tree); missing ones are skipped.
// Figures are CPU time (user + system), the best of N runs (default 3): ours
// the call alone, in this process; yosys a whole run less a run that reads
// nothing, in a child process. Speeds are cells of the JSON per second.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "br_netlist.h"
#include "port_file.h"
#include "port_msg.h"

namespace {

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string run_output(const std::string& command) {
    std::string text;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// CPU time of a child running the shell command, or -1.
double child_cpu(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || status != 0) return -1;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Job>
double best_of(int reps, Job job) {
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const double start = cpu_now();
        job();
        best = std::min(best, cpu_now() - start);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    const char* env = std::getenv("VRX_NETLISTS");
    const std::string root = env != nullptr ? env : VRX_DEFAULT_NETLISTS;
    const bool yosys = std::system("yosys -V > /dev/null 2>&1") == 0;
    Port_MsgDispatcher::set_sink([](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
    std::printf("%-9s %8s %8s %10s %10s %10s %8s\n", "core", "MB", "cells", "read s", "write s",
                "yosys s", "ratio");
    char scratch[] = "/tmp/bridge_json_bench.XXXXXX";
    const int fd = ::mkstemp(scratch);
    if (fd < 0) return 1;
    ::close(fd);
    for (const char* core : {"serv", "picorv32", "biriscv"}) {
        const std::string gz = root + "/" + core + "/" + core + ".json.gz";
        if (::access(gz.c_str(), R_OK) != 0) {
            std::printf("%-9s skipped: %s is missing\n", core, gz.c_str());
            continue;
        }
        const std::string text = run_output("gzip -dc '" + gz + "'");
        BR_NETLIST netlist;
        double read = 1e30;
        for (int r = 0; r < reps; ++r) {
            BR_NETLIST fresh;  // the last one is freed before the clock starts
            netlist = BR_NETLIST();
            read = std::min(read, best_of(1, [&] {
                                BR_DIAGNOSTICS diag(gz);
                                if (!br_read_json(text, fresh, diag)) std::exit(1);
                            }));
            netlist = std::move(fresh);
        }
        std::size_t cells = 0;
        for (const BR_MODULE& m : netlist.modules)
            cells += m.cells.size();
        const double write = best_of(reps, [&] {
            Port::Stream out(Port::ACCESS_WRITE, 1 << 16);
            if (Port::File::open(scratch, &out, true) == nullptr) std::exit(1);
            BR_LOSSES losses;
            if (!br_write_json(netlist, out, losses) || !Port::File::close(&out)) std::exit(1);
        });
        double theirs = -1;
        if (yosys) {
            double full = 1e30, empty = 1e30;
            {
                std::FILE* f = std::fopen(scratch, "wb");
                if (f == nullptr) return 1;
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
            }
            for (int r = 0; r < reps; ++r) {
                full = std::min(full, child_cpu(std::string("yosys -q -p 'read_json ") + scratch +
                                                "' > /dev/null"));
                empty = std::min(empty, child_cpu("yosys -q -p '' > /dev/null"));
            }
            theirs = full - empty;
        }
        std::printf("%-9s %8.1f %8zu %10.3f %10.3f %10.3f %8.1f\n", core, text.size() / 1e6, cells,
                    read, write, theirs, theirs > 0 ? theirs / read : 0.0);
    }
    ::unlink(scratch);
    return 0;
}
