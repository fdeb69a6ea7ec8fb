/*
 * Takes address and name from the same edition's entries, so the two belong together; edition 0
 * falls through to English.
 */
#include "ProductPackage.h"

#include "app/Configuration.h"

ProductPackage ProductPackageOf(const Configuration& config, qint64 edition)
{
    if (edition == 1) return {config.URL_DerArozadav_Package_CN(), config.DerArozadav_PackageName_CN()};
    if (edition == 2) return {config.URL_DerArozadav_Package_CF(), config.DerArozadav_PackageName_CF()};
    return {config.URL_DerArozadav_Package_EN(), config.DerArozadav_PackageName_EN()};
}
