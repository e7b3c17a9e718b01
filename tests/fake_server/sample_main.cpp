// The standalone sample server: sample_server --port P --certs DIR [--texts hostile] [--received-log FILE]
#include <cstdlib>
#include <iostream>
#include <string>

#include "fake_server/fake_server.h"

int main(int argc, char** argv) {
    int port = 18443;
    std::string certs_dir;
    bool hostile = false;
    std::string received_log;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        else if (flag == "--certs") certs_dir = argv[i + 1];
        else if (flag == "--texts") hostile = std::string(argv[i + 1]) == "hostile";
        else if (flag == "--received-log") received_log = argv[i + 1];
        else {
            std::cerr << "usage: sample_server --port P --certs DIR\n";
            return 2;
        }
    }
    if (certs_dir.empty() || port <= 0) {
        std::cerr << "usage: sample_server --port P --certs DIR\n";
        return 2;
    }
    try {
        static quorvel::fake::Certs certs = quorvel::fake::load_certs(certs_dir);
        quorvel::fake::FakeServer server({.port = port, .sample_data = true, .certs = &certs, .hostile_texts = hostile,
                                           .received_log = received_log});
        std::cout << "sample server: " << server.origin() << "\n"
                  << "sample account: " << quorvel::fake::kSampleEmail << " / " << quorvel::fake::kSamplePassword
                  << std::endl;
        server.wait();
    } catch (const std::exception& e) {
        std::cerr << "sample server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
