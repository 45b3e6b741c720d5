// The about box: the program's picture, name and version.
#pragma once

#include "forms/form.h"

namespace plotkit {

class TAboutBox : public TForm {
  Q_OBJECT

 public:
  TAboutBox();

  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel* ProductName;
  TLabel* Version;
  TBitBtn* OKButton;
};

extern TAboutBox* AboutBox;

}  // namespace plotkit
