#include "registry/Client.h"

#include "framework/iplug/Utf8.h"
// #include "plugin/Ondrel.h" is how a comment may mention the top without including it
/* #include "editor/Panel.h" */
