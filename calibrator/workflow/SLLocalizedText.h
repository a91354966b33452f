// The application's localised texts of the window and the settings (keys
// "INSTRUCTION_1" to "INSTRUCTION_3", "WORK_RESULT_2", "SETTING_ERROR_1" to
// "SETTING_ERROR_9", "WORK_ERROR_2"). The English texts are built in; a
// front may replace the table. A missing key gives the key itself.
#pragma once

#include <map>
#include <string>

std::string SLLocalizedString(const std::string& key);
void SLSetLocalizedStrings(const std::map<std::string, std::string>& table);
