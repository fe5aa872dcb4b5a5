/*
 * Reports the processor's architecture through Qt and tells whether a name means 64-bit ARM, in
 * any letter case.
 */
#include "Vorlix/library/ProcessorArchitecture.h"

#include <QSysInfo>

namespace vorlix {

QString currentCpuArchitecture() {
    return QSysInfo::currentCpuArchitecture();
}

bool isArm64Architecture(const QString& architecture) {
    return architecture.compare(QLatin1String("arm64"), Qt::CaseInsensitive) == 0 ||
           architecture.compare(QLatin1String("aarch64"), Qt::CaseInsensitive) == 0;
}

} // namespace vorlix
