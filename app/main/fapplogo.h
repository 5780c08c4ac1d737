#pragma once

// The splash window shown while the program starts; it closes itself 3 seconds after it shows.

#include <QPointer>
#include <QWidget>

class QTimer;

namespace kv {

class TsHtmlLabel;

// The version the splash window and the about box show.
inline constexpr const char* kAppVersion = "10.0";

class TfAppLogo : public QWidget {
    Q_OBJECT
public:
    TfAppLogo();
    ~TfAppLogo() override;

    TsHtmlLabel* LabelVersion;
    QTimer* Timer;

    // Shows what the start is doing under the logo and paints at once: the start blocks the
    // event loop (the schema upgrade), so the window is painted here or not at all.
    void ShowStep(const QString& text);
    // The wait a step said has ended: the step goes, and the splash closes as after showing.
    void EndWait();
    QString StepText() const { return m_step; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_step;
};

// The splash of the process; cleared when it closes.
extern QPointer<TfAppLogo> fAppLogo;

} // namespace kv
