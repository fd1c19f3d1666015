// The habits report: an HTML page that shows week by week which days each habit tracker was kept.
#pragma once
#include <string>

#include "frame/date.h"

// `from` and `to` are "Y-m-d" texts; include-done counts as true when its text begins with "Y".
std::string habit_report(const std::string& from, const std::string& to, const std::string& include_done);
std::string habit_report_html(const tTIME* from, const tTIME* to, bool include_done);
