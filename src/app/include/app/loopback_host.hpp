// `--loopback-http FILE` (test builds only): the application served by the loopback HTTP host
// instead of a window, so that a browser driven from a test runs the real page against the
// real back end. The host's address and key go to FILE as {"url": "http://127.0.0.1:P/",
// "key": "<32 hex digits>"} (written atomically, once the host listens, readable by the owner
// only). It serves until its standard input ends or it is sent SIGINT
// or SIGTERM, then exits 0. No window exists: a save dialog answers as cancelled, unless
// `dialog_answers` names the scripted answers of `--dialog-answers`.
#pragma once

#include <string>

#include "app/startup.hpp"
#include "config/app_context.hpp"

namespace quillmere::app {

int run_loopback_host(const config::AppContext& context, MigrationOutcome migration,
                      tl::runtime::Runtime& runtime, const std::string& info_path,
                      const std::string& dialog_answers = {});

}  // namespace quillmere::app
