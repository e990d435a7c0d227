/*
 * Maps each display name to a new profile object; the strings listed and those compared must stay
 * identical, or a listed name yields an empty pointer.
 */
#include "modelregistry.h"

#include "lt5120a.h"
#include "lt5340a.h"
#include "lt5560.h"

QStringList modelNames()
{
    return {QStringLiteral("5120A/5128A"), QStringLiteral("5340A"), QStringLiteral("5560")};
}

std::shared_ptr<DeviceProfile> createProfile(const QString& name)
{
    if (name == QLatin1String("5120A/5128A"))
        return std::make_shared<LT5120A>();
    if (name == QLatin1String("5340A"))
        return std::make_shared<LT5340A>();
    if (name == QLatin1String("5560"))
        return std::make_shared<LT5560>();
    return {};
}
