// Crash reporter: fatal-signal handlers that write a report with a backtrace to the log folder.
#pragma once
#include <string>

struct tCRASH_INFO {
  std::string app_name;
  std::string app_version;
  std::string email_subject;
  std::string email_to;
};

int crash_install(const tCRASH_INFO& info);  // 0 on success
std::string crash_last_error();
