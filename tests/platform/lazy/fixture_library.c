/* A library for the trampoline tests: integer arguments past the six registers, floating
   arguments beside integers, and a variadic call with doubles. */
#include <stdarg.h>
#include <stdio.h>

long LazyFixtureSum(long a, long b, long c, long d, long e, long f, long g, long h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double LazyFixtureMix(double x, int n, double y, float z)
{
    return x * n + y - (double)z;
}

int LazyFixtureFormat(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}
