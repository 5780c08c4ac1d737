#pragma once

// The Service menu's entry to the plug-ins' per-site generation: one item per site profile,
// each running the plug-ins' global action for that profile behind a progress window with a stop
// button, which leaves the rest of the program to the user.

#include "app/ui/fbasemodalform.h"

#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;

namespace kv {

class TNativeConnection;

// The global action the generation plug-ins register.
inline constexpr char kSiteGenerateActionID[] = "71AB72DB-E64B-4C2F-8B89-BBB3F0C7462D";

// Adds the submenu "Подключаемые модули" to `serviceMenu` (once; later calls reuse it). It is
// shown only while a loaded plug-in has the action, greyed while it has no item, and kept
// filled from the site profiles of `connection`: now, whenever they are stored, and each time
// the Service menu opens. Answers the submenu.
QMenu* InstallSitePluginMenu(QMenu* serviceMenu, TNativeConnection* connection);

// Runs the action for the profile at `index` with the progress window up; returns when every
// plug-in is done (or stopped). A run already going makes this do nothing.
void RunSitePluginAction(int index);

// The progress window of a run: the latest progress text and "Прервать".
class TfPluginRunProgress : public TfBaseModalForm {
    Q_OBJECT
public:
    TfPluginRunProgress();

    // Shows the window and runs `run` inside it; returns when `run` has returned.
    void Execute(const std::function<void()>& run);
    void SetText(const QString& text);
    QString Text() const;
    bool Cancelled() const { return m_cancelled; }
    // Asks every plug-in now running to stop; the run's later progress is answered 500.
    void Cancel();

    QPushButton* btnCancel = nullptr;

protected:
    // Closing the window asks the run to stop; it goes when the run has returned.
    void reject() override;

private:
    QLabel* m_text = nullptr;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace kv
