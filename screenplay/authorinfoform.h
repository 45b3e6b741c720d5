// The author details dialog: the writer's name and address for the title
// page of a screenplay.
#pragma once

#include "forms/form.h"

namespace plotkit {

class TAuthorInfoForm : public TForm {
  Q_OBJECT

 public:
  TAuthorInfoForm();
};

extern TAuthorInfoForm* AuthorInfoForm;

}  // namespace plotkit
