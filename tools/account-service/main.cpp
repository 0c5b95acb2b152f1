// The development account service on loopback.
//   ZurevEdaveAccountService [--port N] [--port-file PATH]
// Listens on 127.0.0.1 (port 0 or none: a free port), prints its base URL and
// every e-mail code it issues, and writes the port to PATH when asked (so a
// script can point the application at it).

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "DevelopmentAccountService.h"
#include "HttpRoutes.h"

namespace {

httplib::Server *gServer = nullptr;

void stopOnSignal(int) {
    if (gServer != nullptr) gServer->stop();
}

}  // namespace

int main(int argc, char **argv) {
    int port = 0;
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--port-file" && i + 1 < argc) {
            portFile = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--port N] [--port-file PATH]\n";
            return 2;
        }
    }

    ZurevEdaveTools::DevelopmentAccountService service;
    service.onCode = [](const std::string &email, const std::string &code) {
        std::cout << "验证码 " << email << "：" << code << std::endl;
    };

    httplib::Server server;
    ZurevEdaveTools::routeToAccountService(server, service);

    const int bound =
        port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::cerr << "无法在 127.0.0.1 上监听端口 " << port << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        std::ofstream out(portFile, std::ios::trunc);
        out << bound << "\n";
    }
    std::cout << "开发账号服务：http://127.0.0.1:" << bound << "/v1（验证码打印在这里）" << std::endl;
    gServer = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    server.listen_after_bind();
    return 0;
}
