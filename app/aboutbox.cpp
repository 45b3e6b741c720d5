#include "app/aboutbox.h"

#include <QFont>
#include <QPalette>

#include "resources/images.h"

namespace plotkit {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() {
  SetCaption(QStringLiteral("About Plotkit"));
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetPosition(poScreenCenter);
  SetClientWidth(253);
  SetClientHeight(246);

  QWidget* client = ClientArea();
  Panel1 = new TPanel(client);
  Panel1->SetBevelInner(bvRaised);
  Panel1->SetBevelOuter(bvLowered);
  Panel1->SetBounds(8, 8, 237, 185);

  ProgramIcon = new TImage(Panel1);
  ProgramIcon->SetPicture(ProgramPicture(QStringLiteral("about")));
  ProgramIcon->SetStretch(true);
  ProgramIcon->SetBounds(16, 16, 48, 48);

  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setBold(true);
  QPalette black;
  black.setColor(QPalette::WindowText, Qt::black);

  ProductName = new TLabel(Panel1, QStringLiteral("Plotkit"));
  ProductName->SetBounds(88, 16, 120, 16);
  Version = new TLabel(Panel1, QStringLiteral("v1.0"));
  Version->SetBounds(88, 40, 120, 16);
  for (TLabel* label : {ProductName, Version}) {
    label->setFont(font);
    label->setPalette(black);
  }

  OKButton = new TBitBtn(client, bkOK);
  OKButton->SetBounds(89, 205, 75, 28);
  SetActiveControl(OKButton);
}

}  // namespace plotkit
