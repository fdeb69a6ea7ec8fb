// The results tests run offscreen under the shared widget-test application, in English.

#include "WidgetTestApp.h"
