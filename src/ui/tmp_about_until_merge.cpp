#include "ui/dravena.h"
namespace zelvo::ui {
void TDravena::AboutBtnClick() {}
void TDravena::HelpHiddenMnuClick() {}
}
