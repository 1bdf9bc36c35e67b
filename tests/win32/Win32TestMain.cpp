// The test programs' entry: GoogleTest, with what it prints going to a file when it is started on
// Wine's desktop, where it has no console. `--log=PATH` names the file; PATH.status gets the exit
// status once the run is over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string log;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--log=", 6) == 0)
            log = argv[i] + 6;
    if (!log.empty()) {
        std::freopen(log.c_str(), "w", stdout);
        std::freopen((log + ".err").c_str(), "w", stderr);
    }
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (!log.empty()) {
        std::fflush(stdout);
        if (FILE* f = std::fopen((log + ".status.partial").c_str(), "w")) {
            std::fprintf(f, "%d\n", status);
            std::fclose(f);
            std::rename((log + ".status.partial").c_str(), (log + ".status").c_str());
        }
    }
    return status;
}
