#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace verdalis {

class ImageView;
class IntervalTimer;
class PacedLabel;
class TRChart;
class World;

// The program's one window. It owns the world, the controls, the timer and the
// population chart; its handlers feed the two input texts and the check box to
// the world and show what comes back. Errors from the world end in one message
// box and never leave a handler; the box leaves the window usable and closable.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The designed window size, frame included, at 96 dpi.
    static constexpr QSize OuterSize{800, 468};
    // Curve points are added while the counter is below this.
    static constexpr int CurveSteps = 1000;
    // Room for any integer the boxes read, with blanks and zeros to spare; a
    // pasted page of text is cut here instead of being read at every tick.
    static constexpr int InputMaxLength = 32;

    PacedLabel* lbl_Steps;
    QLabel* lbl_timesteps;
    QLabel* Label1;
    QLabel* Lbl_death;
    QFrame* ZeichenPanel;
    ImageView* DrawImage = nullptr;
    QPushButton* B_setup;
    QPushButton* B_stop;
    TRChart* RChart1;
    QLineEdit* E_probab;
    QCheckBox* Cb_rnd;
    QLineEdit* E_death;
    IntervalTimer* Timer1;

    World& world() { return *world_; }
    // The error report now on screen, if any.
    QMessageBox* errorReport() const;

public slots:
    void FormCreate();
    void Timer1Timer();
    void B_stopClick();
    void B_setupClick();
    void FormDestroy();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void CreateImage();
    void Setup();
    void restartCurve();
    void extendCurve(double live);
    void fitOuterSize();
    template <class Handler> void reportErrors(Handler&& handler);
    void showError(const QString& message);
    void expectNewReport() { errorReported_ = false; }

    std::unique_ptr<World> world_;
    QPointer<QMessageBox> errorBox_;
    // Set once an error has been reported; the ticks that meet the same bad
    // input then stay quiet until the user edits a box or presses a button.
    bool errorReported_ = false;
    bool outerSizeFitted_ = false;
};

} // namespace verdalis
