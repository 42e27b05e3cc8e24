#include <stdio.h>

/* the formula written straight as recursion: right, but it recomputes the same steps
   again and again, about 1.6^n calls */
long long ways(int n)
{
    if (n <= 2) {
        return n;
    }
    return ways(n - 1) + ways(n - 2);
}

int main(void)
{
    int n;
    scanf("%d", &n);
    printf("%lld\n", ways(n));
    return 0;
}
