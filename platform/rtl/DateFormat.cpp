#include "DateFormat.h"
