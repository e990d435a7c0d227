#pragma once

#include "deviceprofile.h"

#include <QStringList>
#include <memory>

// Display names in selector order: "5120A/5128A", "5340A", "5560".
QStringList modelNames();
// Exact, case-sensitive match on a display name; anything else gives an empty pointer.
std::shared_ptr<DeviceProfile> createProfile(const QString& name);
