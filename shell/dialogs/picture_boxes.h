#pragma once
// The borderless picture windows: the sign-on shown at start-up, "AboutBox" and "QuorvelBox".

#include <QDialog>
#include <memory>

namespace Ui {
class AboutBox;
class QuorvelBox;
class SignonBox;
}  // namespace Ui

namespace telvane {

// A modal picture without caption that ends when a mouse button is released over it.
class PictureBox : public QDialog {
    Q_OBJECT
  public:
    PictureBox(QWidget* owner, QSize size);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class AboutBox : public PictureBox {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* owner);
    ~AboutBox() override;

  private:
    std::unique_ptr<Ui::AboutBox> ui_;
};

class QuorvelBox : public PictureBox {
    Q_OBJECT
  public:
    explicit QuorvelBox(QWidget* owner);
    ~QuorvelBox() override;

  private:
    std::unique_ptr<Ui::QuorvelBox> ui_;
};

// The sign-on picture: modeless, it asks to go at a key press or a mouse press on it.
class SignonBox : public QDialog {
    Q_OBJECT
  public:
    explicit SignonBox(QWidget* owner);
    ~SignonBox() override;

  signals:
    void dismissed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::unique_ptr<Ui::SignonBox> ui_;
};

}  // namespace telvane
