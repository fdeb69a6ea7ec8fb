/*
 * Shows a small frameless window with the picture and the name, then hands over to one of two
 * callbacks. Open asks RouteOf for the choice, runs the matching callback, and starts the timer
 * that closes this window.
 */
#include "NSMainView.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"

NSMainView::Route NSMainView::RouteOf(const Configuration& config)
{
    return config.isGuide() ? Route::Guide : Route::Home;
}

NSMainView::NSMainView(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("NSMainView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#NSMainView { background: white; border: 1px solid rgb(222,222,222); }"));
    setWindowTitle(NSLanguageText::UiText("AppName"));
    setFixedSize(380, 240);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppPixmap(QStringLiteral("AppIcon.png"), QSize(96, 96)));
    icon->setAlignment(Qt::AlignCenter);
    AppNameText = new QLabel(NSLanguageText::UiText("AppName"), this);
    AppNameText->setAlignment(Qt::AlignCenter);
    AppNameText->setFont(AppFont(Configuration::shareInstance()->getLanguage(), 20, true));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addSpacing(14);
    layout->addWidget(AppNameText);
    layout->addStretch(1);
}

// The chosen callback must not be empty, since calling an empty std::function throws.
void NSMainView::Open(const Configuration& config, const std::function<void()>& openGuide,
                      const std::function<void()>& openHome)
{
    if (RouteOf(config) == Route::Guide) {
        openGuide();
    } else {
        openHome();
    }
    // The half second counts from the callback's return, so the next window has been asked for
    // before this one goes. With this as the timer's receiver, nothing fires if the window is
    // destroyed earlier. Closing hides the window but does not delete it.
    QTimer::singleShot(kCloseMs, this, &QWidget::close);
}
