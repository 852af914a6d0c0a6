#pragma once

#include <QIcon>

// The picture of the connect button: a joined plug on green when connected (the button's
// checked state), a pulled plug on grey with a red cross when not.
QIcon ConnectIcon();
