#pragma once
// The maker's desktop product as the configuration gives it per edition: its installer's address
// and its application name. Edition 1 takes the simplified-Chinese entries, 2 the traditional-
// Chinese ones, every other number the English ones.

#include <QString>

class Configuration;

struct ProductPackage {
    QString Address;
    QString Name;
};

ProductPackage ProductPackageOf(const Configuration& config, qint64 edition);
