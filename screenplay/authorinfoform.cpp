#include "screenplay/authorinfoform.h"

namespace plotkit {

TAuthorInfoForm* AuthorInfoForm = nullptr;

TAuthorInfoForm::TAuthorInfoForm() {
  SetCaption(QStringLiteral("Author Information"));
  SetBounds(44, 157, 411, 323);
}

}  // namespace plotkit
