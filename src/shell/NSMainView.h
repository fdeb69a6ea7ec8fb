#pragma once
// The start window: the application's picture and name for a moment at start-up. It decides
// between the guide (while the settings hold no "Guide_Key") and the main window, opens that
// window, and closes itself half a second later.

#include <QWidget>

#include <functional>

class Configuration;
class QLabel;

class NSMainView : public QWidget {
    Q_OBJECT

public:
    enum class Route { Guide, Home };
    static constexpr int kCloseMs = 500;

    // The window to open after the start window.
    static Route RouteOf(const Configuration& config);

    explicit NSMainView(QWidget* parent = nullptr);

    // Opens the guide or the main window by the settings and schedules the close.
    void Open(const Configuration& config, const std::function<void()>& openGuide,
              const std::function<void()>& openHome);

    QLabel* AppNameText = nullptr;
};
