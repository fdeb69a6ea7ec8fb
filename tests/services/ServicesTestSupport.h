#pragma once
// Helpers of the online-services tests: the one application object, waiting on signals, and a
// settings object that reads a temporary settings file.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include "QtWait.h"

#include <functional>
