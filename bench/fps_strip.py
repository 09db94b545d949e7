#!/usr/bin/env python3
# fps_strip.py OUT.png X Y W H SCALE IN.png...: cuts the same box out of each
# picture (8-bit RGB or RGBA PNGs, as qb_xshot writes them), enlarges it and
# puts the pieces side by side with a red bar between them, so that the FPS
# lines of several screenshots read at one glance. Plain Python, no modules
# beyond the standard library.
import zlib, struct, sys
def read(path):
    d=open(path,'rb').read(); i=8; idat=b''
    while i<len(d):
        n,=struct.unpack('>I',d[i:i+4]); t=d[i+4:i+8]; c=d[i+8:i+8+n]; i+=12+n
        if t==b'IHDR': w,h,bd,ct=struct.unpack('>IIBB',c[:10])
        elif t==b'IDAT': idat+=c
    bpp={6:4,2:3}[ct]; raw=zlib.decompress(idat); rows=[]; prev=bytearray(w*bpp); p=0
    for y in range(h):
        f=raw[p]; p+=1; line=bytearray(raw[p:p+w*bpp]); p+=w*bpp
        for x in range(len(line)):
            a=line[x-bpp] if x>=bpp else 0; b=prev[x]; c=prev[x-bpp] if x>=bpp else 0
            if f==1: line[x]=(line[x]+a)&255
            elif f==2: line[x]=(line[x]+b)&255
            elif f==3: line[x]=(line[x]+(a+b)//2)&255
            elif f==4:
                pa,pb,pc=abs(b-c),abs(a-c),abs(a+b-2*c)
                pr=a if pa<=pb and pa<=pc else (b if pb<=pc else c); line[x]=(line[x]+pr)&255
        rows.append(line); prev=line
    return w,h,bpp,rows
def write(path,w,h,rows):
    raw=b''.join(b'\x00'+bytes(r) for r in rows)
    def chunk(t,c): return struct.pack('>I',len(c))+t+c+struct.pack('>I',zlib.crc32(t+c)&0xffffffff)
    open(path,'wb').write(b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))
out=sys.argv[1]; x0,y0,cw,ch,s=map(int,sys.argv[2:7]); tiles=[]
for path in sys.argv[7:]:
    w,h,bpp,rows=read(path)
    tiles.append([bytes(sum(([r[(x0+x)*bpp],r[(x0+x)*bpp+1],r[(x0+x)*bpp+2]]*s for x in range(cw)),[])) for r in rows[y0:y0+ch]])
rows=[]
for y in range(ch):
    line=b''.join(t[y]+b'\xff\x00\x00'*2 for t in tiles)
    rows += [line]*s
write(out,len(rows[0])//3,len(rows),rows)
