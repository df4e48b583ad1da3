/*
 * Replaces each "$V$" in a copy of the template with the version, in any letter case.
 */
#include "window/UPub_Version.h"

QString StampVersion(const QString& versionTemplate, const QString& version) {
    QString result = versionTemplate;
    result.replace(QStringLiteral("$V$"), version, Qt::CaseInsensitive);
    return result;
}
