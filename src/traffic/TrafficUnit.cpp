#include "TrafficUnit.h"
