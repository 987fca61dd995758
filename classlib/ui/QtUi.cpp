#include "classlib/ui/QtUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/TerminalUi.h"
#include "platform/CodePages.h"

namespace ui {
namespace {

QString ToQt(const std::string& ansi) {
  std::string text = platform::AnsiToUtf8(ansi);
  // A lone carriage return is a line break in the system's texts.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

const char* Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Line-oriented transcript of what the windows showed, for tests that drive the program.
class Transcript {
 public:
  Transcript() {
    if (const char* path = Getenv("MAROVELL_UI_LOG")) file_.open(path, std::ios::app);
  }
  void Write(const std::string& line) {
    if (!file_) return;
    std::string escaped;
    for (char c : line) {
      if (c == '\r') escaped += "\\r";
      else if (c == '\n') escaped += "\\n";
      else escaped += c;
    }
    file_ << escaped << '\n';
    file_.flush();
  }

 private:
  std::ofstream file_;
};

class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

struct BoxButton {
  TMsgDlgBtn button;
  QMessageBox::StandardButton standard;
  int result;
  const char* name;
};

constexpr BoxButton kBoxButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes, "Yes"},       {mbNo, QMessageBox::No, mrNo, "No"},
    {mbOK, QMessageBox::Ok, mrOk, "OK"},           {mbCancel, QMessageBox::Cancel, mrCancel, "Cancel"},
    {mbAbort, QMessageBox::Abort, mrAbort, "Abort"}, {mbRetry, QMessageBox::Retry, mrRetry, "Retry"},
    {mbIgnore, QMessageBox::Ignore, mrIgnore, "Ignore"},
};

QMessageBox::Icon KindIcon(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

class QtBackend;

// The window of one form. Closing it by its title-bar button is the form's Close.
class FormWindow : public QWidget {
 public:
  FormWindow(QtBackend& backend, TForm& form);
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QtBackend& backend_;
  TForm& form_;
};

class QtPeer : public FormPeer {
 public:
  QtPeer(QtBackend& backend, TForm& form);
  ~QtPeer() override;
  void Show() override;
  void Hide() override;
  void RunModal() override;
  void Changed(TControl* control) override;
  void Focus(TControl& control) override;

  QWidget* Window() const { return window_; }
  QWidget* WidgetOf(const TControl& control) const {
    auto it = widgets_.find(&control);
    return it == widgets_.end() ? nullptr : it->second;
  }

 private:
  int Scale(int designPixels) const { return designPixels * 96 / form_.PixelsPerInch; }
  void Build();
  void Update(TControl& control);

  QtBackend& backend_;
  TForm& form_;
  QPointer<FormWindow> window_;
  std::map<const TControl*, QWidget*> widgets_;
  bool updating_ = false;  // a widget change being copied into the model
};

class QtBackend : public Backend {
 public:
  QtBackend(int& argc, char** argv);
  ~QtBackend() override;

  int ShowMessageBox(const MessageBoxRequest& request) override;
  std::unique_ptr<FormPeer> CreatePeer(TForm& form) override {
    if (after_) return after_->CreatePeer(form);
    return std::make_unique<QtPeer>(*this, form);
  }
  void RunMessageLoop(TApplication& application) override;
  void ProcessMessages() override {
    if (!after_) QCoreApplication::processEvents();
  }
  void Quit() override {
    if (!after_) Wake();
  }
  void MessageLoopEnded() override;
  void TimersChanged() override;
  void CursorChanged(int cursor) override;

  // A user's click on a form button, from whichever source.
  void Clicked(TButton& button);
  // A loop may have reached its end: exits each loop whose window stopped waiting.
  void Wake();
  void Log(const std::string& line) { transcript_.Write(line); }
  void RunFormLoop(TForm& form, bool messageLoop);

 private:
  struct Waiting {
    QPointer<QWidget> window;
    TForm* form;          // nullptr for a message box
    QMessageBox* box;     // nullptr for a form
    QEventLoop* loop;     // nullptr for a message box (its own exec)
    bool messageLoop;
    int handlerDepth;
  };
  bool StillWaitingNow(const Waiting& waiting) const;
  void StartIdle();
  void OnIdleTimer();
  // Script driving.
  void ScheduleAct(int delayMs = 0);
  void Act();
  void ActOnBox(QMessageBox& box, const std::string& verb, const std::string& argument);
  void ActOnForm(const Waiting& waiting, const std::string& verb, const std::string& argument);

  std::unique_ptr<QApplication> ownedApp_;
  std::unique_ptr<QObject> timerContext_;  // pending script steps die with it
  // Once the program's message loop has ended and Qt is taken down, what is left to show
  // goes to the terminal.
  std::unique_ptr<TerminalBackend> after_;
  Transcript transcript_;
  std::vector<Waiting> waiting_;
  std::unique_ptr<QTimer> idleTimer_;
  std::unique_ptr<QTimer> appTimer_;  // armed for the application's next due timer
  int handlerDepth_ = 0;  // >0 while program code runs from the idle hook or a click
  bool scripted_ = false;
  std::deque<std::string> script_;
};

// ---- form window ----

FormWindow::FormWindow(QtBackend& backend, TForm& form)
    : QWidget(nullptr, form.BorderStyle == bsDialog
                           ? Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           : Qt::Window),
      backend_(backend),
      form_(form) {}

void FormWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!form_.Visible()) return;
  form_.Close();
  backend_.Wake();
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  bool escape = event->key() == Qt::Key_Escape;
  bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (escape || enter) {
    for (const auto& control : form_.Controls()) {
      auto* button = dynamic_cast<TButton*>(control.get());
      if (button && ((escape && button->Cancel) || (enter && button->Default))) {
        backend_.Clicked(*button);
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

// ---- peer ----

QtPeer::QtPeer(QtBackend& backend, TForm& form) : backend_(backend), form_(form) { Build(); }

QtPeer::~QtPeer() { delete window_; }

void QtPeer::Build() {
  window_ = new FormWindow(backend_, form_);
  window_->setObjectName(QString::fromStdString(form_.Name()));
  QFont font(QString::fromStdString(form_.FontName));
  font.setPixelSize(std::max(1, Scale(std::abs(form_.FontHeight))));
  window_->setFont(font);
  for (const auto& owned : form_.Controls()) {
    TControl& control = *owned;
    QWidget* widget = nullptr;
    if (auto* label = dynamic_cast<TLabel*>(&control)) {
      auto* q = new QLabel(window_);
      q->setTextFormat(Qt::PlainText);
      q->setWordWrap(label->WordWrap);
      q->setAlignment((label->Alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                      Qt::AlignTop);
      QFont labelFont = font;
      labelFont.setBold(label->FontBold);
      q->setFont(labelFont);
      if (label->FontColor != clDefault) {
        QPalette palette = q->palette();
        unsigned bgr = label->FontColor;
        palette.setColor(QPalette::WindowText,
                         QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
        q->setPalette(palette);
      }
      widget = q;
    } else if (auto* button = dynamic_cast<TButton*>(&control)) {
      auto* q = new QPushButton(window_);
      q->setDefault(button->Default);
      q->setAutoDefault(false);
      QObject::connect(q, &QPushButton::clicked, [this, button] { backend_.Clicked(*button); });
      widget = q;
    } else if (dynamic_cast<TPanel*>(&control)) {
      auto* q = new QLabel(window_);  // a frame that can show the caption in its middle
      q->setTextFormat(Qt::PlainText);
      q->setFrameStyle(QFrame::Panel | QFrame::Raised);
      q->setAlignment(Qt::AlignCenter);
      widget = q;
    } else if (auto* edit = dynamic_cast<TEdit*>(&control)) {
      auto* q = new QLineEdit(window_);
      if (edit->MaxLength > 0) q->setMaxLength(edit->MaxLength);
      if (edit->CharCase == ecUpperCase) q->setValidator(new UpperCaseValidator(q));
      if (edit->PasswordChar) q->setEchoMode(QLineEdit::Password);
      QObject::connect(q, &QLineEdit::textChanged, [this, edit](const QString& text) {
        if (updating_) return;
        updating_ = true;
        edit->SetText(FromQt(text));
        updating_ = false;
      });
      widget = q;
    }
    if (!widget) continue;
    widget->setObjectName(QString::fromStdString(control.Name()));
    widgets_[&control] = widget;
  }
  // Once every widget exists, so that a panel made after a control it holds can take it.
  for (const auto& owned : form_.Controls()) Update(*owned);
  // Tab order follows TabOrder.
  std::vector<TControl*> order;
  for (const auto& owned : form_.Controls())
    if (!dynamic_cast<TLabel*>(owned.get()) && !dynamic_cast<TPanel*>(owned.get()))
      order.push_back(owned.get());
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
  for (size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(widgets_[order[i - 1]], widgets_[order[i]]);
  Changed(nullptr);
}

void QtPeer::Update(TControl& control) {
  QWidget* widget = WidgetOf(control);
  if (!widget) return;
  QWidget* parent = control.Parent() ? WidgetOf(*control.Parent()) : window_;
  if (parent && widget->parentWidget() != parent) widget->setParent(parent);
  widget->setGeometry(Scale(control.Left), Scale(control.Top), Scale(control.Width),
                      Scale(control.Height));
  widget->setVisible(control.Visible());
  widget->setEnabled(control.Enabled());
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQt(control.Caption()));
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(ToQt(control.Caption()));  // "&" marks the mnemonic, as in the caption
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (!updating_) {
      updating_ = true;
      edit->setText(ToQt(control.Caption()));
      updating_ = false;
    }
  }
}

void QtPeer::Show() {
  window_->setWindowModality(form_.Modal() ? Qt::ApplicationModal : Qt::NonModal);
  window_->setFixedSize(Scale(form_.ClientWidth), Scale(form_.ClientHeight));
  if (form_.Position == poScreenCenter) {
    if (QScreen* screen = window_->screen()) {
      QRect frame(QPoint(), window_->size());
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  backend_.Log("form:" + form_.Name() + ":" + form_.Caption());
}

void QtPeer::Hide() {
  if (window_) window_->hide();
  backend_.Wake();
}

void QtPeer::RunModal() { backend_.RunFormLoop(form_, false); }

void QtPeer::Changed(TControl* control) {
  if (!window_) return;
  if (!control) {
    window_->setWindowTitle(ToQt(form_.Caption()));
    return;
  }
  Update(*control);
}

void QtPeer::Focus(TControl& control) {
  if (QWidget* widget = WidgetOf(control)) widget->setFocus(Qt::OtherFocusReason);
}

// ---- backend ----

QtBackend::QtBackend(int& argc, char** argv) {
  if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
  timerContext_ = std::make_unique<QObject>();
  idleTimer_ = std::make_unique<QTimer>();
  idleTimer_->setInterval(0);
  QObject::connect(idleTimer_.get(), &QTimer::timeout, [this] { OnIdleTimer(); });
  appTimer_ = std::make_unique<QTimer>();
  appTimer_->setSingleShot(true);
  QObject::connect(appTimer_.get(), &QTimer::timeout, [this] {
    ++handlerDepth_;
    Application().DispatchTimers();
    --handlerDepth_;
    Wake();  // a timer's procedure may have ended a form's wait
    TimersChanged();
  });
  if (const char* path = Getenv("MAROVELL_UI_SCRIPT")) {
    scripted_ = true;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (Trim(line).empty() || line[0] == '#') continue;
      script_.push_back(line);
    }
  }
}

QtBackend::~QtBackend() = default;

// The program is about to end: Qt is taken down now, while its own globals exist (from
// static destructors it cannot be). A QApplication the backend did not make is left alone.
void QtBackend::MessageLoopEnded() {
  if (!ownedApp_ || after_) return;
  idleTimer_.reset();
  appTimer_.reset();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  timerContext_.reset();
  ownedApp_.reset();
  after_ = std::make_unique<TerminalBackend>();
}

int QtBackend::ShowMessageBox(const MessageBoxRequest& request) {
  if (after_) return after_->ShowMessageBox(request);
  std::string names;
  for (const BoxButton& b : kBoxButtons)
    if (request.buttons & b.button) names += std::string(names.empty() ? "" : ",") + b.name;
  Log("box:" + std::string(KindName(request.kind)) + ":" + names + ":" + request.text);

  // A custom box is titled with the application's title, else the program's name.
  QString title = QString(KindName(request.kind));
  if (request.kind == mtCustom)
    title = Application().Title.empty() ? QCoreApplication::applicationName()
                                        : ToQt(Application().Title);
  QMessageBox box(KindIcon(request.kind), title, ToQt(request.text), QMessageBox::NoButton);
  for (const BoxButton& b : kBoxButtons)
    if (request.buttons & b.button) box.addButton(b.standard);
  if (request.buttons & mbYes) box.setDefaultButton(QMessageBox::Yes);
  else if (request.buttons & mbOK) box.setDefaultButton(QMessageBox::Ok);

  waiting_.push_back({&box, nullptr, &box, nullptr, false, handlerDepth_});
  if (scripted_) ScheduleAct();
  box.exec();
  waiting_.pop_back();

  int result = DismissResult(request.buttons);
  for (const BoxButton& b : kBoxButtons)
    if (box.clickedButton() && box.clickedButton() == box.button(b.standard)) result = b.result;
  Log(std::string("answer:") + [&] {
    for (const BoxButton& b : kBoxButtons)
      if (b.result == result) return b.name;
    return "?";
  }());
  StartIdle();
  return result;
}

void QtBackend::TimersChanged() {
  if (after_ || !appTimer_) return;
  const int64_t due = Application().NextTimerDue();
  if (due < 0)
    appTimer_->stop();
  else
    appTimer_->start(static_cast<int>(std::min<int64_t>(due, 1 << 30)));
}

void QtBackend::CursorChanged(int cursor) {
  if (after_) return;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (cursor == crHourGlass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (cursor == crSQLWait)
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void QtBackend::RunMessageLoop(TApplication& application) {
  if (after_) return after_->RunMessageLoop(application);
  RunFormLoop(*application.MainForm(), true);
  idleTimer_->stop();
}

void QtBackend::RunFormLoop(TForm& form, bool messageLoop) {
  auto* peer = static_cast<QtPeer*>(form.Peer());
  QEventLoop loop;
  waiting_.push_back({peer->Window(), &form, nullptr, &loop, messageLoop, handlerDepth_});
  if (messageLoop) StartIdle();
  if (StillWaitingNow(waiting_.back())) {
    if (scripted_) ScheduleAct();
    loop.exec();
  }
  waiting_.pop_back();
}

bool QtBackend::StillWaitingNow(const Waiting& waiting) const {
  if (!waiting.form) return true;
  if (Application().Terminated()) return false;
  return waiting.messageLoop ? waiting.form->Visible() : waiting.form->ModalResult() == mrNone;
}

void QtBackend::Wake() {
  for (const Waiting& waiting : waiting_)
    if (waiting.loop && !StillWaitingNow(waiting)) waiting.loop->exit();
}

void QtBackend::Clicked(TButton& button) {
  ++handlerDepth_;
  Application().RunHandler([&] { button.Click(); });
  --handlerDepth_;
  Wake();
  StartIdle();
}

void QtBackend::StartIdle() {
  if (!waiting_.empty() && Application().OnIdle) idleTimer_->start();
}

void QtBackend::OnIdleTimer() {
  ++handlerDepth_;
  bool done = Application().DoIdle();
  --handlerDepth_;
  if (done) idleTimer_->stop();
  Wake();
}

// ---- script driving ----

// A "wait <path>" step whose file is not there yet.
bool HoldsForAFile(const std::string& step) {
  constexpr std::string_view kWait = "wait ";
  if (step.rfind(kWait, 0) != 0) return false;
  return !std::filesystem::exists(step.substr(kWait.size()));
}

void QtBackend::ScheduleAct(int delayMs) {
  QTimer::singleShot(delayMs, timerContext_.get(), [this] { Act(); });
}

void QtBackend::Act() {
  if (waiting_.empty()) return;
  const Waiting waiting = waiting_.back();
  // Only a window that waits for its user takes a step, not one whose program code is busy
  // (a job run from the idle hook that lets messages through, for instance).
  // Nor one that is on its way out (a box whose button was just clicked, a form whose
  // loop has ended) while its loop has not returned yet.
  // Nor the main form before the program's idle work is done (boxes and dialogs that work
  // shows are answered meanwhile).
  const bool idleWorkPending = waiting.messageLoop && idleTimer_->isActive();
  if (waiting.handlerDepth != handlerDepth_ || !waiting.window || idleWorkPending ||
      !waiting.window->isVisible() || !StillWaitingNow(waiting) ||
      (waiting.box && waiting.box->clickedButton())) {
    ScheduleAct(10);
    return;
  }
  if (script_.empty()) {
    Log("script: end, closing " + FromQt(waiting.window->objectName()));
    waiting.window->close();
    Wake();
    return;
  }
  if (HoldsForAFile(script_.front())) {
    ScheduleAct(10);
    return;
  }
  std::string step = script_.front();
  script_.pop_front();
  size_t space = step.find(' ');
  std::string verb = step.substr(0, space);
  std::string argument = space == std::string::npos ? "" : step.substr(space + 1);
  Log("script:" + step);
  if (verb == "wait") {
    // the file exists (checked above): nothing to do on the window
  } else if (verb == "close") {
    waiting.window->close();
    Wake();
  } else if (waiting.box) {
    ActOnBox(*waiting.box, verb, argument);
  } else {
    ActOnForm(waiting, verb, argument);
  }
  // Whatever waits next (the same form after a typed text, a box the click opened, the form
  // behind a closed box) takes the following step.
  ScheduleAct();
}

void QtBackend::ActOnBox(QMessageBox& box, const std::string& verb, const std::string& argument) {
  if (verb == "answer") {
    for (const BoxButton& b : kBoxButtons) {
      if (SameText(argument, b.name) && box.button(b.standard)) {
        box.button(b.standard)->click();
        return;
      }
    }
  }
  Log("script: mismatch, box waits: " + verb + " " + argument);
  box.close();
}

void QtBackend::ActOnForm(const Waiting& waiting, const std::string& verb,
                          const std::string& argument) {
  auto* peer = static_cast<QtPeer*>(waiting.form->Peer());
  if (verb == "click") {
    TButton* button = waiting.form->FindButton(argument);
    auto* widget = button ? qobject_cast<QPushButton*>(peer->WidgetOf(*button)) : nullptr;
    if (widget && widget->isVisible() && widget->isEnabled()) {
      widget->click();
      return;
    }
  } else if (verb == "type") {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // A window that is not active (as on the offscreen platform) still knows which of its
    // boxes has the focus.
    if (!edit || edit->window() != peer->Window())
      edit = qobject_cast<QLineEdit*>(peer->Window()->focusWidget());
    if (!edit) edit = peer->Window()->findChild<QLineEdit*>();
    if (edit) {
      edit->insert(ToQt(argument));
      return;
    }
  }
  Log("script: mismatch, form " + waiting.form->Name() + " waits: " + verb + " " + argument);
  waiting.window->close();
  Wake();
}

}  // namespace

namespace {

// Qt ends the process when it cannot reach the display it is pointed at, so a display named
// by a leftover variable must not count: a local one counts only while its socket is there.
// A display on another host (or forwarded over TCP) cannot be checked without connecting.
bool X11DisplayReachable(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  std::error_code error;
  return std::filesystem::exists("/tmp/.X11-unix/X" + number, error);
}

bool WaylandDisplayReachable(const std::string& display) {
  std::filesystem::path socket = display;
  if (socket.is_relative()) {
    const char* runtime = Getenv("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    socket = std::filesystem::path(runtime) / socket;
  }
  std::error_code error;
  return std::filesystem::exists(socket, error);
}

}  // namespace

bool DisplayAvailable() {
  if (Getenv("QT_QPA_PLATFORM")) return true;
  const char* wayland = Getenv("WAYLAND_DISPLAY");
  const char* x11 = Getenv("DISPLAY");
  return (wayland && WaylandDisplayReachable(wayland)) || (x11 && X11DisplayReachable(x11));
}

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
  return std::make_unique<QtBackend>(argc, argv);
}

void ShutdownUi() {
  Application().Reset();
  Install(std::make_unique<TerminalBackend>());
}

bool InstallBackendForEnvironment(int& argc, char** argv) {
  if (!DisplayAvailable()) return false;
  Install(MakeQtBackend(argc, argv));
  return true;
}

}  // namespace ui
