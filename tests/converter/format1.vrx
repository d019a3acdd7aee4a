DESIGN tiny (AUTHOR=tests) {
   BLOCK tiny 2 {
      PIN a (TYPE=IN CONN=a)
      PIN y (TYPE=OUT CONN=y)
   }
   BLOCK half 2 (NAME=h USER) {
      PIN i (TYPE=IN CONN=a)
      PIN o (TYPE=OUT CONN=m)
   }
   PRIM AND 2 (NAME=g) {
      PIN IN (CONN=m)
      PIN IN (CONN=vdd)
      PIN OUT (MAPINV CONN=y DRIVE=4)
   }
   PHYSBLOCK tiny 1 {
      PIN P1 (TYPE=BI CONN=pad)
   }
   PHYSBLOCK slice 1 (NAME=S0 LOC=R1C1) {
      PIN X (TYPE=OUT CONN=pad)
   }
   SIGNAL vdd (GLOBAL)
   SIGNAL m (KEEP)
   MAPSIGNAL tiny/S0 X (NAME=x_map) {
      MAPCONN tiny/g OUT
   }
   MAPSIGNAL tiny/S0 {
      MAPCONN tiny/h
   }
}
