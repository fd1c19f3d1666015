// Interface texts looked up by section and English text.
#pragma once
#include <string>

std::string lang_text(const std::string& section, const std::string& english);
int lang_load(const std::string& name);
