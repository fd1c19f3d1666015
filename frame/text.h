// Small text helpers over std::string (the program's dynamic string).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

const char* text_istr(const char* haystack, const char* needle);
const char* text_istr_len(const char* haystack, const char* bytes, size_t length);
int text_ends_with(const std::string* text, const std::string* suffix);
int text_ends_with_len(const std::string& text, const char* bytes, size_t length);
int text_cmp_len(const std::string& text, const char* bytes, size_t length);
int text_match_at_c(const char* text, const char* prefix, int case_sensitive);
int text_index_of_c(const char* text, const char* needle, int case_sensitive);
int text_re_match(const char* pattern, const char* text);
std::string text_replace_all(const std::string& needle, const std::string& replacement, const std::string& text);
std::string text_unquote(const std::string& text);
// The parts between the separators: n separators give n + 1 parts, empty ones included.
std::vector<std::string> text_split(const std::string& text, char separator);
// Text for HTML element content and attribute values: & < > " ' escaped.
std::string text_html_escape(const std::string& text);
std::string text_base64_encode(const std::string& data);
long text_getdelim(char** buffer, size_t* capacity, int delimiter, FILE* file);
int32_t text_pack_le32(const char* bytes, int count);
int64_t text_pack_le64(const char* bytes, int count);
uint64_t text_parse_mac(const std::string& text);
std::u16string text_utf8_to_utf16(const std::string& text);
