#include "report.h"

#include "output.h"
#include "status.h"

namespace pbcli {

int reportError(const Context &ctx, int exitCode, const std::string &message, int status) {
    if (ctx.json) {
        Json j;
        j["exit"] = exitCode;
        j["status"] = status >= 0 ? Json(status) : Json(nullptr);
        j["statusName"] = status >= 0 ? Json(statusName(static_cast<PB_STATUS>(status))) : Json(nullptr);
        j["message"] = message;
        ctx.err << Json{{"error", j}}.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    } else {
        ctx.err << "phonebk: " << message << "\n";
    }
    return exitCode;
}

}  // namespace pbcli
