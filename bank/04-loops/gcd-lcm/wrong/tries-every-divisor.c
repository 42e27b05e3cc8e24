#include <stdio.h>

/* Right answers, but the common divisors are tried one by one from the smaller number down:
   hopeless when both numbers are large. */
int main(void)
{
    long long a, b;
    scanf("%lld %lld", &a, &b);
    long long g = a < b ? a : b;
    while (a % g != 0 || b % g != 0) {
        g--;
    }
    printf("%lld %lld\n", g, a / g * b);
    return 0;
}
