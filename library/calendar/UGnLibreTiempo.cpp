#include "../UGnLibre.h"
