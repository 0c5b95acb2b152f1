#pragma once

// Every request a loopback HTTP server receives, answered by the
// development account service. Header-only: the programs that serve it link
// the HTTP library, the service itself does not.

#include <httplib.h>

#include "DevelopmentAccountService.h"

namespace ZurevEdaveTools {

inline void routeToAccountService(httplib::Server &server, DevelopmentAccountService &service) {
    auto handler = [&service](const httplib::Request &request, httplib::Response &response) {
        AccountServiceRequest call{request.method, request.path, {}, request.body};
        for (const auto &[name, value] : request.headers) call.headers.emplace_back(name, value);
        const AccountServiceReply reply = service.handle(call);
        response.status = reply.status;
        if (!reply.body.empty()) response.set_content(reply.body, "application/json");
    };
    server.Post(".*", handler);
    server.Get(".*", handler);
}

}  // namespace ZurevEdaveTools
