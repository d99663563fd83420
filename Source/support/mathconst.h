// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

inline constexpr double pi = 3.14159265358979323846;
