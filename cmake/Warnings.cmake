# SPDX-License-Identifier: MIT
# Warnings are errors in every build.
add_compile_options(-Wall -Wextra -Werror)
