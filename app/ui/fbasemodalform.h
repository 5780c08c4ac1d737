#pragma once

#include <QDialog>

#include <functional>

namespace kv {

class TNativeConnection;
class TTitleBar;

// The base of every modal dialog: borderless, with its own title bar to move it by, optional
// resizing by its edges, a thin painted frame and a remembered position.
class TfBaseModalForm : public QDialog {
    Q_OBJECT
public:
    // Edge-drag modes, combined as a bit set.
    enum EdgeMode { MoveLeft = 1, MoveTop = 2, GrowWidth = 4, GrowHeight = 8 };

    explicit TfBaseModalForm(TNativeConnection* connection = nullptr);
    ~TfBaseModalForm() override;

    TNativeConnection* Connection() const { return m_connection; }
    // Shows the dialog modally with its title bar and remembered position; the modal result.
    virtual int ShowDialog();
    // The same without waiting for it: shown with the modality the caller set, its end heard
    // through finished().
    void ShowNoWait();
    // As ShowDialog, waiting in a loop of its own, which HoldProgram leaves running.
    int ShowDialogInOwnLoop();
    // Lets the rest of the program go on while the dialog stays up (false), or holds it again
    // (true; not while another dialog holds it). Only for a dialog shown by ShowNoWait or
    // ShowDialogInOwnLoop: showing a dialog anew would end the wait of exec().
    void HoldProgram(bool hold);

    bool Accepted() const { return m_accepted; }
    void SetAccepted(bool value);
    bool Resizable() const { return m_resizable; }
    void SetResizable(bool value);

    void RestorePosition();
    // Saves the place once per showing: a second call (the base's own as the dialog ends) does
    // nothing.
    void SavePosition();

    TTitleBar* TitleBar() const { return m_titleBar; }
    static constexpr int kBorderWidth = 2;

    // Every dialog with a settings name (its object name) remembers where it was closed: the
    // base saves the place once per showing; a dialog never saves it itself.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyTitleBar();
    int EdgeModeAt(QPoint pos, Qt::CursorShape* cursor) const;

    TNativeConnection* m_connection;
    bool m_resizable = false;
    bool m_accepted = false;
    bool m_titleBarApplied = false;
    bool m_placeSaved = false;    // this showing's place has been saved
    QRect m_resizeStart;          // geometry when an edge drag began
    QPoint m_resizeStartPoint;    // mouse on the screen when it began
    bool m_resizing = false;
    int m_edgeMode = 0;
    bool m_edgeHover = true;      // off while the title bar is dragged
    QPoint m_dragOffset;
    TTitleBar* m_titleBar;
};

} // namespace kv
