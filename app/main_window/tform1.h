#pragma once

#include "app/editing/picture_writer.h"
#include "app/folder/folder_navigator.h"
#include "app/showing/picture_on_show.h"

// TForm1 is declared here and implemented in one file of app/main_window/ per subsystem.
// The sections below group the declarations by subsystem; this map says which file
// defines each function:
//   layout.cpp          the constructor and destructor, buildLayout, makeToolButton,
//                       toolButtons, buttonFor
//   lifecycle.cpp       FormCreate, FormShow, FormCloseQuery, FormClose, SettingsPath,
//                       placeOnScreen, openStartupPicture, warmUpFonts, CatchErr,
//                       ShowLastError, ProcessPendingEvents, showEvent, closeEvent,
//                       eventFilter
//   control_states.cpp  Setbuttons, Disbuttons, Busy
//   commands.cpp        runCommand, wireCommands, PopupMenu1Popup, popupItem, FormKeyDown,
//                       keyPressEvent
//   loading.cpp         loadpicture, afterFirstPicture, ShowStatus, SetBusy, SetIdle,
//                       setCursors, ExtensionForContent, factsText, positionText,
//                       endLoad, reportLoadFailure
//   picture_on_show.cpp WaitForFullPicture, screenSize, showFirstPicture,
//                       WaitForPicturePixels, WaitForFirstPaint, pictureOnScreen,
//                       playFromPreview, fullPictureDecoded, finishFullPicture,
//                       pictureFailed, prefetchNeighbours, followScreenProfile
//   folder_scan.cpp     wireFolderSearch, StartFolderScan, StopFolderScan, the
//                       cySearchFiles1 handlers the search raises (ValidateFile,
//                       Validated, Abort, Terminate)
//   browsing.cpp        SpeedButton4Click, SpeedButton5Click, SpeedButton8Click,
//                       Button1Click, ApplicationProperties1DropFiles, dragEnterEvent,
//                       dropEvent, loadnext, loadpred, loadEntry, stepTo, Timer1Timer
//   deleting.cpp        SpeedButton6Click, deleteCurrentFile
//   view.cpp            wireViewCommands, FitPicture, fitControlSize, fitInput,
//                       CenterPicture, SpeedButton3Click, Button2Click, Button3Click,
//                       FormResize, resizeEvent, inScrollBox, Image1MouseDown,
//                       Image1MouseMove, Image1MouseUp, Image1MouseWheel
//   full_screen.cpp     wireFullScreen, toggleFullScreen, enterFullScreen,
//                       leaveFullScreen, setBoxColour, fitAfterScreenChange,
//                       storedPlace, storedSize
//   editing.cpp         SavePicture, writer, reportWrite, showAgain, SpeedButton1Click,
//                       SpeedButton2Click, rotateCommand, GrabItRotate,
//                       FliphorizontallClick, Flipvertical1Click, flipCommand,
//                       Button5Click, SavePictureDialog1TypeChange
//   frames.cpp          startAnimation, play
//   resizing.cpp        SpeedButton7Click, ResizePictureOnShow
//   printing.cpp        Button4Click
// The window holds only its widgets' part. The picture on show (its file, stamp and colour
// profile, the content check and rename offer, the first and full picture, failures and
// the loads under way) lives in PictureOnShow (app/showing/), which signals the window
// when a picture is shown or has failed; the folder on show and its browsing in
// FolderNavigator (app/folder/); every write of the picture on show in PictureWriter
// (app/editing/). Every wait that lets pending events run goes through app/waiting/.

#include "app/logic/commands.h"
#include "app/logic/file_list.h"
#include "app/logic/picture_edits.h"
#include "app/logic/settings_file.h"
#include "app/logic/view_geometry.h"
#include "platform/codecs/image_io.h"
#include "platform/picture/shown_picture.h"
#include "platform/system/folder_search.h"
#include "platform/widgets/picture_control.h"
#include "platform/widgets/pointer_hider.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/screen_profile.h"
#include "platform/widgets/scroll_box.h"
#include "platform/widgets/status_bar.h"

#include <QColor>
#include <QFrame>
#include <QFuture>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// The main window: the picture in a grey scroll box, a tool bar of fifteen commands above
// it and a status line of four panels below. Every command runs on the GUI thread; long
// operations let pending events run, so handlers may run nested inside one another.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // args are the command-line arguments without the program name; exePath names the
    // running program (it names the settings file and starts further instances).
    TForm1(platform::Prompts& prompts, const QStringList& args, const QString& exePath,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // --- Layout (layout.cpp) -------------------------------------------------------
    QFrame* Panel1 = nullptr;
    // The tool bar buttons by their names, each the button of its command.
    QToolButton* Button1() const { return buttonFor(Command::Open); }          // open
    QToolButton* SpeedButton3() const { return buttonFor(Command::Fit); }      // fit
    QToolButton* Button2() const { return buttonFor(Command::ZoomIn); }        // zoom in
    QToolButton* Button3() const { return buttonFor(Command::ZoomOut); }       // zoom out
    QToolButton* SpeedButton8() const { return buttonFor(Command::Reload); }   // reload
    QToolButton* SpeedButton4() const { return buttonFor(Command::Previous); } // previous
    QToolButton* SpeedButton5() const { return buttonFor(Command::Next); }     // next
    QToolButton* SpeedButton1() const {
        return buttonFor(Command::RotateLeft);
    } // rotate counter-clockwise
    QToolButton* SpeedButton2() const {
        return buttonFor(Command::RotateRight);
    }                                                                           // rotate clockwise
    QToolButton* SpeedButton7() const { return buttonFor(Command::Resize); }    // resize
    QToolButton* Button6() const { return buttonFor(Command::FlipVertical); }   // flip vertically
    QToolButton* Button7() const { return buttonFor(Command::FlipHorizontal); } // flip horizontally
    QToolButton* Button5() const { return buttonFor(Command::Convert); }        // convert format
    QToolButton* SpeedButton6() const { return buttonFor(Command::Delete); }    // delete
    QToolButton* Button4() const { return buttonFor(Command::Print); }          // print
    platform::ScrollBox* ScrollBox1 = nullptr;
    platform::PictureControl* Image1 = nullptr;
    platform::StatusPanels* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    // All fifteen tool bar buttons, left to right as designed, in the order of Command.
    QList<QToolButton*> toolButtons() const;

    // --- State kept for the whole run (lifecycle.cpp) ---------------------------------
    // The full path of the picture on show; "" when none.
    const QString& currentFile() const { return picture_.file(); }
    // Makes path the picture on show, to be loaded next.
    void setCurrentFile(const QString& path) { picture_.setFile(path); }
    std::int32_t loadBlocked() const { return LoadBlocked; }
    void setLoadBlocked(std::int32_t blocked) { LoadBlocked = blocked; }
    const QString& iniDir() const { return IniDir; }
    Settings& choices() { return Choices; }
    const Settings& choices() const { return Choices; }
    bool appClosing() const { return AppClosing; }
    QString SettingsPath() const;

    // --- Lifecycle (lifecycle.cpp) --------------------------------------------------
    void FormCreate(const QStringList& args);
    // Restores the window and the user's choices, keeps the window on the screen, and
    // opens the command-line picture once the window has been painted.
    void FormShow();
    // Moves and shrinks the window just enough to lie within the screen's available area.
    void placeOnScreen();
    void openStartupPicture();
    // Stops the folder scan and marks the window as closing.
    void FormCloseQuery();
    // Stops the folder scan and writes the settings file.
    void FormClose();
    // Shows an error that escaped a handler in the message panel and re-enables open.
    void CatchErr(const QString& message);
    // Writes the system's text for the last error into the message panel.
    void ShowLastError();
    // Loads the fonts on a thread while the first picture decodes.
    void warmUpFonts();
    // Runs the GUI events pending now (through waiting::runPendingEvents).
    void ProcessPendingEvents();

    // --- Control states (control_states.cpp) -----------------------------------------
    // Enables the commands from what is on show and from FileList.
    void Setbuttons();
    // Disables every command while an operation runs.
    void Disbuttons();
    // While it lives the commands are off; an edit also shows the hourglass, drawn with
    // the disabled buttons before its work starts. When it ends, on every path out of a
    // command, the commands are enabled as what is on show allows and an edit's arrow comes
    // back.
    class Busy {
    public:
        enum class Kind { Edit, CommandsOff };
        explicit Busy(TForm1& form, Kind kind = Kind::Edit);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        TForm1& form_;
        Kind kind_;
    };

    // --- Loading (loading.cpp) -------------------------------------------------------
    // Shows CurrentFile: content check, decode, caption, status line, fit, folder scan.
    void loadpicture();
    void ShowStatus(const QString& first, const QString& second);
    void SetBusy();
    void SetIdle();
    // The extension that the file's first bytes call for (its own when nothing contradicts).
    QString ExtensionForContent(const QString& path);
    // A picture is shown first from a decode at its screen size (a large picture of a kind that
    // decodes smaller cheaply, or any picture decoded ahead); its full picture is decoded only once
    // it is drawn larger than that, or here. Commands that work on the pixels call this first: it
    // waits for the full picture and puts it on show. False when that decode failed; the failure
    // has then been reported as for any load, and the command must stop.
    bool WaitForFullPicture();
    // The picture on show with its full decode, and the pictures decoded ahead.
    platform::ShownPicture& shownPicture() { return picture_.pictures(); }
    platform::PictureCache& pictureCache() { return picture_.pictures().ahead(); }

    // --- Folder scan and browsing state (folder_scan.cpp) -----------------------------
    // The folder of the picture on show: its list, the direction of the last step and the
    // scan. The window asks it; it holds no widget.
    FolderNavigator& folder() { return folder_; }
    // The pictures of CurrentFile's folder, in name order.
    PictureList& FileList() { return folder_.FileList(); }
    const PictureList& FileList() const { return folder_.FileList(); }
    // Rebuilds FileList from folder unless that folder was scanned last; returns when the
    // scan has ended, running pending events meanwhile.
    void StartFolderScan(const QString& folder);
    // Stops a running scan; nothing of it enters FileList afterwards.
    void StopFolderScan();
    bool cySearchFiles1ValidateFile(const platform::FoundFile& file); // collects a picture
    void cySearchFiles1Validated(); // puts the pictures collected into FileList, counts them
    void cySearchFiles1Abort();     // "Suche abgebrochen" with the count
    void cySearchFiles1Terminate(); // "Suche beendet" with the count

    // --- Browsing (browsing.cpp) -----------------------------------------------------
    void SpeedButton4Click(); // previous picture, wrapping to the last
    void SpeedButton5Click(); // next picture, wrapping to the first
    void SpeedButton8Click(); // reload the picture on show
    void Button1Click();      // open a picture through the open dialog
    // The first dropped path is shown here, every further picture in a new instance.
    void ApplicationProperties1DropFiles(const QStringList& files);
    void loadnext();    // next entry of FileList, wrapping, without checks
    void loadpred();    // previous entry of FileList, wrapping, without checks
    void Timer1Timer(); // first enabling of the commands, 50 ms after start

    // --- Deleting (deleting.cpp) -----------------------------------------------------
    // Deletes the picture on show for good after a question, then shows its neighbour.
    void SpeedButton6Click();

    // --- View (view.cpp) ---------------------------------------------------------------
    // The zoom is nothing but Image1's size and place and the scroll positions.
    // Fits the picture to the window (never enlarged) and centres it.
    void FitPicture();
    // The size FitPicture gives the picture control for a picture of this size.
    QSize fitControlSize(QSize picture) const;
    view::FitInput fitInput(QSize picture) const; // what fitting reads from the window
    // Centres the picture, or scrolls to its middle where it is larger than the window.
    void CenterPicture();
    void SpeedButton3Click(); // fit to window, also when the button is disabled
    void Button2Click();      // zoom in by half, up to the size limit
    void Button3Click();      // zoom out by half, down to 3 pixels a side
    // Recentres the picture at its zoom and lays the tool bar out again.
    void FormResize();
    // Grabbing the picture: the hand cursor says it is held; dragging scrolls the view.
    void Image1MouseDown(Qt::MouseButton button, QPoint pos);
    void Image1MouseMove(QPoint pos);
    void Image1MouseUp(Qt::MouseButton button, QPoint pos);
    // The wheel zooms one step per event, over the picture and the grey around it alike.
    void Image1MouseWheel(int delta);
    void wireViewCommands();
    QPoint panStart() const { return PanStart; }
    bool panBusy() const { return PanBusy; }
    void setPanBusy(bool busy) { PanBusy = busy; }
    QPoint inScrollBox(QPoint onPicture) const;

    // --- Full screen (full_screen.cpp) ------------------------------------------------
    // The picture alone on the whole screen, on black: no frame, tool bar, status line or
    // scroll bars. Every key and the popup menu work as in the window; the pointer hides
    // after two seconds at rest. Never kept in the settings.
    bool FullScreen() const { return fullScreen_.on; }
    void toggleFullScreen(); // F11, and a double-click on the picture
    void enterFullScreen();  // fits the picture to the screen
    void leaveFullScreen();  // F11 or Escape: the window as it was, the picture fitted anew
    // The window's place and size as the settings keep them: in full screen, those of the
    // window before it.
    QPoint storedPlace() const;
    QSize storedSize() const;
    // The background around the picture: grey in the window, black in full screen.
    static constexpr QColor kBoxGrey{0x80, 0x80, 0x80};

    // --- Commands, keys and the popup menu (commands.cpp) -------------------------------
    QMenu* PopupMenu1 = nullptr;
    // The tool bar button that holds a command.
    QToolButton* buttonFor(Command command) const;
    // Runs a command's handler, as a click of its button does.
    void runCommand(Command command);
    // Runs the command of a key while its button is enabled.
    void FormKeyDown(int keyCode, bool ctrl);
    // Copies the buttons' enabled states into the popup items before it opens.
    void PopupMenu1Popup();
    QAction* popupItem(const QString& name) const;

    // --- Resizing (resizing.cpp) --------------------------------------------------------
    // Opens the resize dialog for the picture on show.
    void SpeedButton7Click();
    // The resize dialog's one request: scales the picture on show to size, writes it over
    // its file with the JPEG quality (which it keeps, as the size) and shows the file again.
    void ResizePictureOnShow(QSize size, int quality);
    platform::Prompts& prompts() { return prompts_; }

    // --- Printing (printing.cpp) --------------------------------------------------------
    double printScale() const { return PrintScale; }
    // Prints the picture on one page at a scale chosen on an A4 preview.
    void Button4Click();

    // --- Editing and saving (editing.cpp) --------------------------------------------
    // Writes picture to path in the format that the path's extension names; a failure
    // shows the system's error text in the message panel and goes no further. True when
    // the file was written.
    bool SavePicture(const QImage& picture, const QString& path);
    void SpeedButton1Click(); // turn a quarter counter-clockwise, write, reload
    void SpeedButton2Click(); // turn a quarter clockwise, write, reload
    // Turns the picture on show by Angle degrees (whole quarter turns), writes it to
    // FileName, makes that the picture on show and loads it again from disk.
    void GrabItRotate(const QString& FileName, int Angle, bool CounterClockwise);
    void FliphorizontallClick(); // mirror left and right, write, reload
    void Flipvertical1Click();   // mirror top and bottom, write, reload
    void Button5Click();         // save a copy in a format and under a name the user picks
    // The user picked file type index (from 1) in the conversion dialog.
    void SavePictureDialog1TypeChange(int index);
    // Checks the bytes of every write over the file on show in place of reading them back as
    // the picture meant; only tests that make a write come out wrong set one.
    void setWrittenCheck(platform::WrittenCheck check) { writtenCheck_ = std::move(check); }

    // --- Pictures of several frames (frames.cpp) -------------------------------------
    // Plays the file on show when it is an animation, and keeps it as a drawing, drawn anew
    // at every zoom, when it is one.
    void startAnimation();
    // Plays the frames in the screen's colours, as the still picture is shown.
    void play(std::unique_ptr<platform::FramePlayer> player);

private:
    void rotateCommand(bool counterClockwise);
    void flipCommand(bool horizontal);
    // The writer of the picture on show, as it is now.
    PictureWriter writer() const;
    // Runs write with the writer of the picture on show on a thread of its own and waits
    // for it while the window goes on painting (re-encoding a large photo takes seconds);
    // what the user types or clicks meanwhile waits until the write has ended.
    WriteOutcome writeAside(std::function<WriteOutcome(const PictureWriter&)> write);
    // Tells the user what a write came to: a refusal with its reason in a message, a
    // failed write as the system's text in the message panel, a picture that could not be
    // made as the save-failure message. file names the picture, edit the participle of
    // the edit ("gedreht"). True when the file was written.
    bool reportWrite(const WriteOutcome& outcome, const QString& file, const QString& edit);
    // Shows file again from disk, as stored, after an edit.
    void showAgain(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override; // accepts local files
    void dropEvent(QDropEvent* event) override;           // hands them to DropFiles

private:
    void buildLayout();
    void setCursors(Qt::CursorShape shape);
    void wireCommands();
    QToolButton* makeToolButton(const CommandEntry& entry);
    std::array<QToolButton*, kCommandCount> buttons_{}; // in the order of Command
    QString factsText() const;
    QString positionText(int index) const;
    void reportLoadFailure();
    // Loading: the picture on show, its full picture, the neighbours ahead
    // (picture_on_show.cpp)
    platform::ScreenSize screenSize() const; // the size a picture is shown at, fitted
    void showFirstPicture();
    void afterFirstPicture();
    void WaitForPicturePixels();
    void WaitForFirstPaint();
    void pictureOnScreen();
    void playFromPreview();
    void fullPictureDecoded();
    bool finishFullPicture(platform::Decoded full);
    // Nothing of a picture that cannot be shown stays on show; the user is told.
    void pictureFailed();
    void endLoad();
    void prefetchNeighbours();
    // Shows the pictures, the one on show and those decoded from now on, in the colours of
    // the profile the desktop publishes for the window's screen (sRGB when none).
    void followScreenProfile();
    platform::ScreenProfile* screenProfile_ = nullptr;
    // Folder scan and browsing
    void wireFolderSearch();
    void stepTo(int direction);
    // Makes path the picture on show and loads it; nothing when path is empty.
    void loadEntry(const QString& path);
    void deleteCurrentFile();
    FolderNavigator folder_;
    // Full screen
    void wireFullScreen();
    void setBoxColour(const QColor& colour);
    // A resize while the window goes to or comes back from full screen: fits the picture.
    void fitAfterScreenChange();
    struct FullScreenState {
        bool on = false;
        // The window before full screen, to go back to and to keep in the settings.
        QPoint normalPlace;
        QSize normalSize;
        bool normalMaximized = false;
        bool fitOnResize = false; // in full screen, and while the window is on its way back
        QTimer* settle = nullptr; // ends the way back
        platform::PointerHider* pointerHider = nullptr;
    } fullScreen_;

    // State kept for the whole run
    std::int32_t LoadBlocked = 0; // while 1, loads do nothing
    QString IniDir;               // folder of the settings file, with a trailing separator
    // The user's choices, read from the settings file at show and written at close:
    // NewW, NewH and JPGQuality as the resize dialog leaves them, Lastdir the open
    // dialog's first folder. The window's place and size are as read; the window holds
    // them afterwards.
    Settings Choices;
    bool AppClosing = false;
    QFuture<void> fontWarmUp_;
    // View
    QPoint PanStart{0, 0}; // pointer in the scroll box at the last press, handled move or release
    bool PanBusy = false;  // set while a move over the picture is being handled
    // Printing
    double PrintScale = 0; // preview pixels per picture pixel, as last chosen
    // Editing and saving
    int SaveDialogFilterIndex = 1; // the conversion dialog's file type, kept between runs
    QString SaveDialogDefaultExt;  // appended to a name typed without one; kept between runs
    // Empty: every write over the file on show is read back as the picture meant.
    platform::WrittenCheck writtenCheck_;

    platform::Prompts& prompts_;
    QString exePath_;
    bool shownOnce_ = false;
    // The file on show, its first and full picture and the loads under way. The
    // neighbours are decoded ahead (and an animation shown from its preview starts) once
    // the picture has been painted, so that they do not compete with its way to the screen.
    PictureOnShow picture_{prompts_, folder_};
};
