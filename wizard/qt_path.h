#pragma once

#include <QString>
#include <string>

// Paths between Qt's strings and the wide paths of the job, through the file-name bytes
// that both stand for.
std::wstring WideFromQtPath(const QString& path);
QString QtPathFromWide(const std::wstring& path);
