#pragma once

#include <QString>

namespace vorlix {

// The processor's architecture as Qt names it ("x86_64", "arm64", "i386", ...).
QString currentCpuArchitecture();

// The one processor test of the desk, for the model and the installer alike: whether an
// architecture name is 64-bit ARM, written Qt's way ("arm64") or the kernel's ("aarch64").
bool isArm64Architecture(const QString& architecture);

} // namespace vorlix
