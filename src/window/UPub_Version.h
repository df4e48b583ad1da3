#pragma once

#include <QString>

// The template with every "$V$" (matched regardless of case) replaced by version.
QString StampVersion(const QString& versionTemplate, const QString& version);
