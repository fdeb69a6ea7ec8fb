#pragma once
// The backup progress page (page 3 of the main window): a title (backing up, or analysing), an
// explanation line during device backups, and an animation of the copying. It shows a
// BackUpPageLogic; the main window starts it and receives the outcome through
// NSBackUpViewDelegate.
//
// Main thread only.

#include <QPixmap>
#include <QWidget>

#include <vector>

#include "BackUpPageLogic.h"

class QLabel;

class NSBackUpView : public QWidget {
    Q_OBJECT

public:
    explicit NSBackUpView(DeviceManage& manage, QWidget* parent = nullptr);

    NSBackUpViewDelegate* delegate() const { return Logic.delegate(); }
    void setDelegate(NSBackUpViewDelegate* d) { Logic.setDelegate(d); }

    void StartBackUp(const DeviceInfoPtr& device, const CategorySelection& selection);
    void StartAnalyze(const DeviceInfoPtr& device, const CategorySelection& selection);

    BackUpPageLogic& logic() { return Logic; }

    QLabel* ProgressText = nullptr;
    QLabel* ExplainText = nullptr;
    QLabel* ProgreImageView = nullptr;

private:
    void Render();

    std::vector<QPixmap> imagesGif;  // the animation's frames
    BackUpPageLogic Logic;
};
